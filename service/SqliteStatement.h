#pragma once

#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace kavira::service {

// A prepared statement, reused: statements are reset before each use by SqliteConnection::statement.
// Values are always bound as parameters, never spliced into SQL text.
class SqliteStatement
{
public:
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, double value);
    SqliteStatement& bind(int index, std::string_view value);
    // Without a copy: the text must stay unchanged until the statement is reset (large record bodies).
    SqliteStatement& bindUnowned(int index, std::string_view value);
    SqliteStatement& bindNull(int index);

    // true while a row is available; throws std::runtime_error on failure.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    void reset();

    std::int64_t int64(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace kavira::service
