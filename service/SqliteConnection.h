#pragma once

#include "SqliteStatement.h"

#include <memory>
#include <sqlite3.h>
#include <string>
#include <unordered_map>

namespace kavira::service {

// One SQLite connection in WAL mode, used by one thread at a time (SqliteServiceStore lends them out).
class SqliteConnection
{
public:
    explicit SqliteConnection(const std::string& path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs a script of statements without parameters.
    void exec(const std::string& sql);
    // A cached prepared statement, reset and with cleared bindings.
    SqliteStatement& statement(const char* sql);
    int changes() const;

private:
    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> m_statements;
};

} // namespace kavira::service
