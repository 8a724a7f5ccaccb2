#pragma once

#include "PgConnection.h"

namespace kavira::service {

// BEGIN on construction, ROLLBACK on destruction unless commit() ran.
class PgTransaction
{
public:
    enum class Mode
    {
        Write,    // READ COMMITTED: rows are locked explicitly (SELECT ... FOR UPDATE) where it matters
        Snapshot, // REPEATABLE READ, READ ONLY: several reads that see one moment
    };

    PgTransaction(PgConnection& connection, Mode mode);
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;

    void commit();

private:
    PgConnection& m_connection;
    bool m_open = true;
};

} // namespace kavira::service
