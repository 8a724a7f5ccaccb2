#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

namespace kavira {

// The result of a job run off the calling thread, or the exception it threw. (A QFuture alone
// would turn an exception that is not a QException into QUnhandledException; carrying the
// exception_ptr keeps its type for the awaiting caller.)
template <class R> struct Outcome
{
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    std::variant<std::monostate, Value, std::exception_ptr> value;

    // The result, or the job's exception rethrown. Copies, so several awaiters may share one.
    R get() const
    {
        if (const auto* error = std::get_if<std::exception_ptr>(&value)) {
            std::rethrow_exception(*error);
        }
        if constexpr (!std::is_void_v<R>) {
            return std::get<1>(value);
        }
    }
};

// Starts job() on a thread of pool; the future can be awaited by any number of coroutines.
template <class F> auto startOffThread(QThreadPool* pool, F job) -> QFuture<Outcome<std::invoke_result_t<F&>>>
{
    using R = std::invoke_result_t<F&>;
    return QtConcurrent::run(pool, [job = std::move(job)]() mutable -> Outcome<R> {
        Outcome<R> outcome;
        try {
            if constexpr (std::is_void_v<R>) {
                job();
                outcome.value.template emplace<1>();
            } else {
                outcome.value.template emplace<1>(job());
            }
        } catch (...) {
            outcome.value = std::current_exception();
        }
        return outcome;
    });
}

// Awaits a started job. QCoro resumes the awaiting coroutine on the thread that awaited (through
// a QFutureWatcher living on that thread); the job's exception, whatever its type, is rethrown
// there.
template <class R> QCoro::Task<R> awaitOutcome(QFuture<Outcome<R>> future)
{
    const Outcome<R> outcome = co_await future;
    if constexpr (std::is_void_v<R>) {
        outcome.get();
    } else {
        co_return outcome.get();
    }
}

// Runs job() on a thread of pool and awaits it (see awaitOutcome). The job must not touch
// objects of the awaiting thread: give it copies.
template <class F> auto runOffThread(QThreadPool* pool, F job) -> QCoro::Task<std::invoke_result_t<F&>>
{
    return awaitOutcome(startOffThread(pool, std::move(job)));
}

} // namespace kavira
