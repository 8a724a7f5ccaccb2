/*
 * Opens a vault file through the SQLite C API and turns query results into Qt values. The
 * constructor opens the connection and the destructor closes it; rows() does the reading, scalar()
 * reduces its result to one value, and exec() runs statements whose rows are not wanted. Failures
 * to open, prepare or execute throw std::runtime_error with SQLite's message.
 */
#pragma once

// A second connection to a vault file for checking what was stored: plain sqlite3, none of the
// code under test. Shared by the store tests and the widget tests.

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace kavira::test {

// A second, independent connection to a vault file: plain sqlite3, no code under test.
class RawDb
{
public:
    explicit RawDb(const QString& path)
    {
        // SQLITE_OPEN_CREATE is left out, so a missing file is an error and not a new empty
        // database.
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            throw std::runtime_error("raw open failed: " + std::string(sqlite3_errmsg(m_db)));
        }
        // Waits up to two seconds for another connection's lock before giving up with SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, 2000);
    }
    ~RawDb() { sqlite3_close(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Each row is keyed by column name, so columns of the same name collapse into the last one;
    // give them aliases.
    QList<QVariantMap> rows(const QString& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error("raw prepare failed: " + std::string(sqlite3_errmsg(m_db)));
        }
        QList<QVariantMap> result;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QVariantMap row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                QVariant value;
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER:
                    value = static_cast<qint64>(sqlite3_column_int64(statement, c));
                    break;
                case SQLITE_FLOAT:
                    value = sqlite3_column_double(statement, c);
                    break;
                case SQLITE_TEXT:
                    value =
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
                    break;
                // A NULL column leaves the value invalid, which callers can test with isNull().
                default:
                    break;
                }
                row.insert(QString::fromUtf8(sqlite3_column_name(statement, c)), value);
            }
            result.append(row);
        }
        sqlite3_finalize(statement);
        return result;
    }

    QVariant scalar(const QString& sql)
    {
        const QList<QVariantMap> result = rows(sql);
        // The map is sorted by name, so with several columns this is the alphabetically first one,
        // not the first selected.
        return result.isEmpty() || result.first().isEmpty() ? QVariant() : result.first().first();
    }

    void exec(const QString& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            // SQLite owns the message, so it is copied before being freed.
            const std::string what = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("raw exec failed: " + what);
        }
    }

    qint64 lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }

private:
    sqlite3* m_db = nullptr;
};

} // namespace kavira::test
