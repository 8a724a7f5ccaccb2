// The pool that runs request handlers: it wakes few threads for short jobs, yet a long job never holds
// the others back for long, and nothing posted is lost.
#include "WorkerPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kavira::service {
namespace {

using namespace std::chrono_literals;

// A gate that jobs wait at until the test opens it.
class Gate
{
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

TEST(WorkerPoolTest, AShortJobRunsWhileALongOneHoldsTheAwakeWorker)
{
    WorkerPool pool(4);
    Gate gate;
    std::promise<void> longStarted;
    pool.post([&] {
        longStarted.set_value();
        gate.pass();
    });
    longStarted.get_future().wait();
    std::promise<void> shortRan;
    auto ran = shortRan.get_future();
    pool.post([&] { shortRan.set_value(); });
    // Without a second worker the short job would wait for the gate, which opens only after it ran.
    EXPECT_EQ(ran.wait_for(20s), std::future_status::ready);
    gate.open();
    pool.join();
}

TEST(WorkerPoolTest, EveryThreadWakesWhenAsManyJobsWaitForEachOther)
{
    constexpr int Size = 6;
    WorkerPool pool(Size);
    std::mutex mutex;
    std::condition_variable allThere;
    int arrived = 0;
    std::atomic<int> finished{0};
    for (int i = 0; i < Size; ++i) {
        pool.post([&] {
            std::unique_lock lock(mutex);
            ++arrived;
            allThere.notify_all();
            // Each job ends only once every one of them runs at the same time.
            if (allThere.wait_for(lock, 20s, [&] { return arrived == Size; })) {
                ++finished;
            }
        });
    }
    pool.join();
    EXPECT_EQ(finished, Size);
}

TEST(WorkerPoolTest, ABurstOfShortJobsIsRunByTheOneAwakeWorker)
{
    // With the watchdog far away only the worker woken by the first post runs the burst: a pool that
    // woke a thread per post would run these 1 ms jobs side by side.
    WorkerPool pool(8, std::chrono::microseconds(std::chrono::seconds(30)));
    // Threads just started look for work before their first sleep: let them settle.
    const auto settleBy = std::chrono::steady_clock::now() + 20s;
    while (pool.awake() > 0 && std::chrono::steady_clock::now() < settleBy) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(pool.awake(), 0u);
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> done{0};
    std::promise<void> allDone;
    for (int i = 0; i < 50; ++i) {
        pool.post([&] {
            const int now = ++running;
            int seen = mostAtOnce;
            while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(1ms);
            --running;
            if (++done == 50) {
                allDone.set_value();
            }
        });
    }
    // Waited for before the join, which wakes every thread to finish the queue.
    EXPECT_EQ(allDone.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(mostAtOnce, 1);
    pool.join();
}

TEST(WorkerPoolTest, JoinRunsEverythingQueuedAndAFailingJobStopsNothing)
{
    std::atomic<int> count{0};
    {
        WorkerPool pool(3);
        for (int i = 0; i < 1000; ++i) {
            if (i % 100 == 0) {
                pool.post([] { throw std::runtime_error("refused"); });
            }
            auto owned = std::make_unique<int>(1); // jobs may be move-only
            pool.post([&count, owned = std::move(owned)] { count += *owned; });
        }
        pool.join();
        EXPECT_EQ(count, 1000);
        pool.join(); // a second join (as the destructor does) is harmless
    }
    EXPECT_EQ(count, 1000);
}

} // namespace
} // namespace kavira::service
