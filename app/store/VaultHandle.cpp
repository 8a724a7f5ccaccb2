/*
 * Turns each SQL call on a vault handle into a job for the SQL worker and awaits its result. The
 * three statement methods share one path through run, which takes the connection from connection()
 * first, so an empty handle throws StoreError before a job is posted.
 */
#include "store/VaultHandle.h"

#include "store/StoreError.h"

namespace kavira {

std::shared_ptr<SqlConnection> VaultHandle::connection() const
{
    if (!m_connection) {
        throw StoreError("no vault is open");
    }
    return m_connection;
}

QCoro::Task<QList<SqlRow>> VaultHandle::query(QString sql, QVariantList params) const
{
    // The job owns the moved text and parameters, so nothing refers to the caller's values while
    // it waits.
    auto pending = run([sql = std::move(sql), params = std::move(params)](SqlConnection& c) {
        return c.query(sql, params);
    });
    co_return co_await pending;
}

QCoro::Task<qint64> VaultHandle::execute(QString sql, QVariantList params) const
{
    auto pending = run([sql = std::move(sql), params = std::move(params)](SqlConnection& c) {
        return c.execute(sql, params);
    });
    co_return co_await pending;
}

QCoro::Task<qint64> VaultHandle::insert(QString sql, QVariantList params) const
{
    auto pending = run([sql = std::move(sql), params = std::move(params)](SqlConnection& c) {
        return c.insert(sql, params);
    });
    co_return co_await pending;
}

} // namespace kavira
