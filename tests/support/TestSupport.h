#pragma once

// Awaiting coroutines and draining queued events from a test or a benchmark.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace kavira::test {

namespace detail {
// QCoro::waitFor never returns when the task throws (its loop is never quit), so the task's
// exception is caught inside a wrapper coroutine and rethrown on the test's side.
template <class T> QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr& error)
{
    try {
        co_return co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::nullopt;
}
inline QCoro::Task<bool> catching(QCoro::Task<void> task, std::exception_ptr& error)
{
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    co_return true;
}
} // namespace detail

// Runs a coroutine to completion on the test's event loop and gives its result; an exception of
// the coroutine is rethrown here.
template <class T> T await(QCoro::Task<T>&& task)
{
    std::exception_ptr error;
    std::optional<T> result = QCoro::waitFor(detail::catching(std::move(task), error));
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}
inline void await(QCoro::Task<void>&& task)
{
    std::exception_ptr error;
    QCoro::waitFor(detail::catching(std::move(task), error));
    if (error) {
        std::rethrow_exception(error);
    }
}

// Processes queued events (EventBus deliveries) until the predicate holds or the time is up.
inline bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void drainEvents()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace kavira::test
