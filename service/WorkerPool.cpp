/*
 * Runs posted jobs in order of arrival on a fixed set of threads, beside one watchdog thread. The
 * queue, the counters and the flags are shared under m_mutex, while jobs run outside it. A post
 * wakes a worker only when all are asleep; otherwise an awake worker takes the job when it next
 * looks, or the watchdog wakes another.
 */
#include "WorkerPool.h"

#include "ServiceLog.h"

#include <exception>
#include <string>

namespace kavira::service {

namespace {
// After this long without a job the watchdog stops looking every `stallAfter` and sleeps until the
// next post, so an idle service does not wake a thousand times a second.
constexpr auto WatchdogRest = std::chrono::milliseconds(200);
} // namespace

WorkerPool::WorkerPool(std::size_t threads, std::chrono::microseconds stallAfter)
    : m_size(threads == 0 ? 1 : threads), m_stallAfter(stallAfter), m_lastPost(Clock::now())
{
    m_threads.reserve(m_size);
    for (std::size_t i = 0; i < m_size; ++i) {
        m_threads.emplace_back([this] { work(); });
    }
    m_watcher = std::thread([this] { watch(); });
}

WorkerPool::~WorkerPool()
{
    join();
}

void WorkerPool::enqueue(std::unique_ptr<Task> task)
{
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    m_queue.push_back(Queued{std::move(task), now});
    m_lastPost = now;
    // wakeOne() counts the worker awake at once. With 4 workers asleep, the first post leaves
    // m_asleep at 3, so a second post right after it only queues its job.
    if (m_size == m_asleep) {
        wakeOne();
    }
    if (m_watchdogAsleep) {
        m_watchdogAsleep = false;
        m_watchdog.notify_one();
    }
}

void WorkerPool::wakeOne()
{
    if (m_asleep > 0) {
        --m_asleep;
        ++m_wakeups;
        m_wake.notify_one();
    }
}

std::size_t WorkerPool::awake() const
{
    std::lock_guard lock(m_mutex);
    return m_size - m_asleep;
}

void WorkerPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_queue.empty()) {
            std::unique_ptr<Task> task = std::move(m_queue.front().task);
            m_queue.pop_front();
            lock.unlock();
            try {
                task->run();
            } catch (const std::exception& e) {
                ServiceLog::error(std::string("a worker's job failed: ") + e.what());
            } catch (...) {
                ServiceLog::error("a worker's job failed");
            }
            task.reset(); // whatever it holds is let go outside the lock
            lock.lock();
            continue;
        }
        // Reached only with an empty queue, so a stop lets the workers finish the queued jobs
        // first.
        if (m_stopping) {
            return;
        }
        ++m_asleep;
        m_wake.wait(lock, [this] { return m_wakeups > 0 || m_stopping; });
        // Whoever asked for a wake-up already counted this thread awake; a stop did not.
        if (m_wakeups > 0) {
            --m_wakeups;
        } else {
            --m_asleep;
        }
    }
}

void WorkerPool::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const auto now = Clock::now();
        if (m_queue.empty() && now - m_lastPost > WatchdogRest) {
            m_watchdogAsleep = true;
            m_watchdog.wait(lock, [this] { return m_stopping || !m_watchdogAsleep; });
            continue;
        }
        // Only the oldest job's age matters, and each look wakes one worker at most. With 1000 µs,
        // a job posted 100 µs after a look is 900 µs old at the next, so it is the look after that
        // which wakes a worker.
        if (!m_queue.empty() && now - m_queue.front().since >= m_stallAfter) {
            wakeOne();
        }
        m_watchdog.wait_for(lock, m_stallAfter);
    }
}

void WorkerPool::join()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_watchdogAsleep = false;
    }
    m_wake.notify_all();
    m_watchdog.notify_all();
    // The lock is released by now, since the threads need it to see the stop. A repeated call
    // finds nothing joinable.
    for (auto& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    if (m_watcher.joinable()) {
        m_watcher.join();
    }
}

} // namespace kavira::service
