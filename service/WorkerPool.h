#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace kavira::service {

// The threads that run request handlers, so that the I/O threads never wait on a database, a
// password check or a compression. It keeps as few threads awake as the work needs: most handlers
// take a few microseconds, less than waking a sleeping thread costs (a futex call and two context
// switches), so a job posted while a worker is awake waits for that worker instead of waking
// another. When the oldest waiting job has waited `stallAfter` (the awake workers are held by long
// jobs: a password check, a rebuild of a large reply), a watchdog wakes one more worker, and so on
// up to the pool's size, so a long job delays a short one by about that much at most.
class WorkerPool
{
public:
    explicit WorkerPool(std::size_t threads,
                        std::chrono::microseconds stallAfter = std::chrono::microseconds(1000));
    // Runs what is queued, then ends the threads (join()).
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Thread-safe. The job may be move-only; an exception it throws is logged and dropped.
    template <class Job> void post(Job&& job)
    {
        enqueue(std::make_unique<Holder<std::decay_t<Job>>>(std::forward<Job>(job)));
    }

    // Runs every job posted so far (and any they post), then ends the threads. Later posts are
    // dropped. Idempotent.
    void join();

    // Workers not asleep (running a job or about to look for one); for tests and diagnostics.
    std::size_t awake() const;

private:
    using Clock = std::chrono::steady_clock;

    struct Task
    {
        virtual ~Task() = default;
        virtual void run() = 0;
    };
    template <class Job> struct Holder final : Task
    {
        explicit Holder(Job&& j) : job(std::move(j)) {}
        explicit Holder(const Job& j) : job(j) {}
        void run() override { job(); }
        Job job;
    };
    struct Queued
    {
        std::unique_ptr<Task> task;
        Clock::time_point since;
    };

    void enqueue(std::unique_ptr<Task> task);
    void work();
    void watch();
    // Under the lock: asks one sleeping worker to wake, if there is one.
    void wakeOne();

    const std::size_t m_size;
    const std::chrono::microseconds m_stallAfter;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;     // workers wait here
    std::condition_variable m_watchdog; // the watchdog's long sleep
    std::deque<Queued> m_queue;
    std::size_t m_asleep = 0;  // waiting and not yet asked to wake
    std::size_t m_wakeups = 0; // asked to wake, not yet awake
    bool m_watchdogAsleep = false;
    bool m_stopping = false;
    Clock::time_point m_lastPost;
    std::vector<std::thread> m_threads;
    std::thread m_watcher;
};

} // namespace kavira::service
