/*
 * Opens an SQLite database with the settings the store relies on, runs scripts, and keeps prepared
 * statements for reuse by their SQL text.
 */
#include "SqliteConnection.h"

#include "StorageFull.h"

#include <stdexcept>

namespace kavira::service {

SqliteConnection::SqliteConnection(const std::string& path)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // A failed open usually still gives a handle, which carries the message and must be closed.
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error("cannot open the database " + path + ": " + message);
    }
    sqlite3_extended_result_codes(m_db, 1);
    // Writers wait for each other instead of failing; several threads (and instances) share the file.
    sqlite3_busy_timeout(m_db, 10000);
    // SQLite leaves foreign keys off unless each connection turns them on; the schema's cascades
    // depend on it.
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
}

SqliteConnection::~SqliteConnection()
{
    // Statements go first: sqlite3_close refuses to close while any are still prepared.
    m_statements.clear();
    sqlite3_close(m_db);
}

void SqliteConnection::exec(const std::string& sql)
{
    char* error = nullptr;
    const int result = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
    if (result != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(m_db);
        sqlite3_free(error);
        // With extended codes on, the low byte holds the primary code.
        if ((result & 0xff) == SQLITE_FULL) {
            throw StorageFull("database script failed: " + message);
        }
        throw std::runtime_error("database script failed: " + message);
    }
}

// The same text gives the same object, so a second call ends the first use.
SqliteStatement& SqliteConnection::statement(const char* sql)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        it = m_statements.emplace(sql, std::make_unique<SqliteStatement>(m_db, sql)).first;
    }
    it->second->reset();
    return *it->second;
}

int SqliteConnection::changes() const
{
    return sqlite3_changes(m_db);
}

} // namespace kavira::service
