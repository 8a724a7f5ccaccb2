#pragma once

// The async model of the vault store
// ----------------------------------
// * All SQLite work runs on ONE worker thread (SqlWorker), started by the first request. Jobs
//   run one after another in the order they were posted; a job holds the connection alone.
// * The UI thread never waits: SqlWorker::run(job) gives a QCoro::Task<R>; co_await resumes the
//   caller on its own thread (the UI thread) with the job's result, or rethrows the job's
//   exception there (StoreError, CipherError, ... keep their types).
// * VaultDatabase::instance().vault() gives a VaultHandle (the one open connection of the
//   signed-in user, opened on first use); VaultHandle::query/execute/insert post one statement,
//   VaultHandle::run posts a whole job (bulk reads with decryption, a renumbering pass) that
//   receives the SqlConnection on the worker.
// * A job needing the master password gets a copy taken on the UI thread when the operation
//   starts (AppState is UI-thread only); jobs never read UI-thread state.
// * Repository operations are coroutines that throw to their caller and publish their EventBus
//   event only after the change is stored.
// * Build the job lambda OUTSIDE the co_await expression:
//       auto pending = vault.run([secret](SqlConnection& db) { ... });
//       const auto rows = co_await pending;
//   g++ 12 destroys the captures of a lambda (or aggregate) created inside a co_await expression
//   twice, which corrupts the heap.

#include "session/OffThread.h"

#include <QThreadPool>

namespace kavira {

class SqlWorker
{
public:
    static SqlWorker& instance();

    // Posts job to the worker thread; see the header comment.
    template <class F> auto run(F job) -> QCoro::Task<std::invoke_result_t<F&>>
    {
        return awaitOutcome(start(std::move(job)));
    }

    // Posts job and gives its future, for a result that several coroutines await together.
    template <class F> auto start(F job) -> QFuture<Outcome<std::invoke_result_t<F&>>>
    {
        return startOffThread(&m_pool, [job = std::move(job)]() mutable {
            markWorkerThread();
            return job();
        });
    }

    // True on the worker thread (for assertions and tests).
    static bool isWorkerThread();

    SqlWorker(const SqlWorker&) = delete;
    SqlWorker& operator=(const SqlWorker&) = delete;

private:
    SqlWorker();
    static void markWorkerThread();

    QThreadPool m_pool;
};

} // namespace kavira
