#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

namespace kavira {

// The boundary of every operation a user, a timer or an event handler starts: a failure becomes
// a file-log line under tag and an error toast with its message, never the end of the program.
void reportFailure(const QString& tag, const std::exception_ptr& failure);

// Runs fn now and catches what it throws.
void guardedCall(const QString& tag, const std::function<void()>& fn);

namespace detail {
template <typename T> QCoro::Task<void> awaitGuarded(QCoro::Task<T> task, QString tag)
{
    try {
        co_await task;
    } catch (...) {
        reportFailure(tag, std::current_exception());
    }
}
} // namespace detail

// Starts a coroutine without waiting for it (it runs on by itself); its failure is reported.
template <typename T> void startGuarded(const QString& tag, QCoro::Task<T> task)
{
    detail::awaitGuarded(std::move(task), tag);
}

} // namespace kavira
