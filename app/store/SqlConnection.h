#pragma once

#include "store/SqlCursor.h"
#include "store/SqlRow.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace kavira {

// RAII owner of one sqlite3 connection. Synchronous and NOT thread-safe: it is used only from the
// SQL worker thread (SqlWorker), one statement after another; the UI thread never calls it
// directly but posts jobs through VaultHandle. Every failure throws StoreError with SQLite's
// message. Values are always bound as parameters: QString -> TEXT, QByteArray -> BLOB, integers
// and bool -> INTEGER, double -> REAL, a null or invalid QVariant -> NULL.
class SqlConnection
{
public:
    // Opens (creating when missing) the database file read-write. Throws StoreError.
    static std::shared_ptr<SqlConnection> open(const QString& path);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // Closes the file; any later call fails with StoreError ("the vault is closed").
    void close();
    bool isOpen() const { return m_db != nullptr; }
    const QString& path() const { return m_path; }

    // One statement; rows as name -> value.
    QList<SqlRow> query(const QString& sql, const QVariantList& params = {});
    // One statement; visit() reads each row as it is stepped (no SqlRow is built). What visit throws
    // ends the statement and goes to the caller.
    void scan(const QString& sql, const QVariantList& params,
              const std::function<void(const SqlCursor&)>& visit);
    // One statement that returns no rows; gives the number of rows it changed.
    qint64 execute(const QString& sql, const QVariantList& params = {});
    // One INSERT; gives the rowid of the inserted row.
    qint64 insert(const QString& sql, const QVariantList& params = {});
    // Several statements in one call (sqlite3_exec). When one fails, a transaction the script
    // opened is rolled back before the error is thrown, so the connection is usable again.
    void execScript(const QString& script);

    int userVersion();
    void setUserVersion(int version);

    // How long a statement waits for a lock another connection (another process) holds before it
    // fails with "database is locked".
    static constexpr int kBusyWaitMs = 10000;

    // Runs work inside BEGIN IMMEDIATE ... COMMIT; on an exception rolls back and rethrows. The
    // write lock is taken at the start, where waiting for another process's lock is possible; a
    // deferred transaction that read first could only fail when another writer came between.
    template <class F> auto transaction(F&& work) -> decltype(work())
    {
        execScript(QStringLiteral("BEGIN IMMEDIATE;"));
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                execScript(QStringLiteral("COMMIT;"));
            } else {
                auto result = work();
                execScript(QStringLiteral("COMMIT;"));
                return result;
            }
        } catch (...) {
            rollbackIfOpen();
            throw;
        }
    }

    // How many files this process has opened through open(); lets tests see that overlapping
    // opens of one vault open the file once.
    static int openCount() { return s_openCount.load(); }

private:
    SqlConnection(sqlite3* db, QString path);

    sqlite3_stmt* prepare(const QString& sql, const QVariantList& params);
    void release(sqlite3_stmt* statement);
    void rollbackIfOpen();
    [[noreturn]] void fail(const QString& context, int code) const;
    sqlite3* db() const;

    sqlite3* m_db = nullptr;
    QString m_path;
    // Prepared statements by SQL text, reused across calls; bounded (see prepare()).
    QHash<QString, sqlite3_stmt*> m_statements;

    static std::atomic<int> s_openCount;
};

} // namespace kavira
