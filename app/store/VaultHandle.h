#pragma once

#include "store/SqlConnection.h"
#include "store/SqlWorker.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>

namespace kavira {

// The open vault as the UI thread sees it: every call posts to the SQL worker and is awaited.
// Cheap to copy; borrowed per operation from VaultDatabase::vault(), never closed by its users.
class VaultHandle
{
public:
    VaultHandle() = default;
    explicit VaultHandle(std::shared_ptr<SqlConnection> connection) : m_connection(std::move(connection)) {}

    QCoro::Task<QList<SqlRow>> query(QString sql, QVariantList params = {}) const;
    // Gives the number of changed rows.
    QCoro::Task<qint64> execute(QString sql, QVariantList params = {}) const;
    // Gives the rowid of the inserted row.
    QCoro::Task<qint64> insert(QString sql, QVariantList params = {}) const;

    // Runs job(SqlConnection&) on the worker: several statements, or rows and their conversion,
    // in one go without the UI thread in between.
    template <class F> auto run(F job) const -> QCoro::Task<std::invoke_result_t<F&, SqlConnection&>>
    {
        return SqlWorker::instance().run(
            [connection = connection(), job = std::move(job)]() mutable { return job(*connection); });
    }

    bool isValid() const { return m_connection != nullptr; }
    // Identity of the underlying connection (the same for every handle of one open).
    const SqlConnection* connectionId() const { return m_connection.get(); }

private:
    std::shared_ptr<SqlConnection> connection() const;

    std::shared_ptr<SqlConnection> m_connection;
};

} // namespace kavira
