/*
 * Wraps one SQLite prepared statement from preparation to finalisation. Parameters are bound by
 * index, step() moves to the next row, and the column readers take values from the row it stopped
 * at. A failed step resets the statement and throws, with a full disk given its own exception
 * type.
 */
#include "SqliteStatement.h"

#include "StorageFull.h"

#include <stdexcept>

namespace kavira::service {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) : m_db(db)
{
    // The length of -1 reads the SQL up to its terminating zero. On failure SQLite leaves the
    // statement null, so throwing here, where no destructor runs, leaks nothing.
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("database statement could not be prepared: ") +
                                 sqlite3_errmsg(db));
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_statement, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value)
{
    sqlite3_bind_double(m_statement, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view value)
{
    sqlite3_bind_text64(m_statement, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

SqliteStatement& SqliteStatement::bindUnowned(int index, std::string_view value)
{
    sqlite3_bind_text64(m_statement, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
    return *this;
}

bool SqliteStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    // Copied before the reset, since later calls on the connection may replace its error message.
    const std::string message = sqlite3_errmsg(m_db);
    sqlite3_reset(m_statement);
    // The low byte is the primary code, so extended result codes are matched too.
    if ((result & 0xff) == SQLITE_FULL) {
        throw StorageFull("database statement failed: " + message);
    }
    throw std::runtime_error("database statement failed: " + message);
}

void SqliteStatement::run()
{
    while (step()) {
    }
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    // A reset alone keeps the bound values; clearing them makes parameters NULL and drops pointers
    // taken by bindUnowned.
    sqlite3_clear_bindings(m_statement);
}

std::int64_t SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

std::string SqliteStatement::text(int column) const
{
    // The text is fetched before its size, because this call may convert the value and so change
    // its byte count. NULL becomes an empty string; isNull() tells the two apart.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

} // namespace kavira::service
