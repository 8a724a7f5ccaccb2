#pragma once

#include "SqliteConnection.h"

namespace kavira::service {

// BEGIN on construction, ROLLBACK on destruction unless commit() ran.
class SqliteTransaction
{
public:
    enum class Mode
    {
        Read,  // deferred: a consistent snapshot for several reads
        Write, // immediate: takes the write lock at once, so read-then-write cannot deadlock
    };

    SqliteTransaction(SqliteConnection& connection, Mode mode);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void commit();

private:
    SqliteConnection& m_connection;
    bool m_open = true;
};

} // namespace kavira::service
