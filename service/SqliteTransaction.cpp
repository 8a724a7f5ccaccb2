#include "SqliteTransaction.h"

namespace kavira::service {

SqliteTransaction::SqliteTransaction(SqliteConnection& connection, Mode mode) : m_connection(connection)
{
    m_connection.exec(mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqliteTransaction::~SqliteTransaction()
{
    if (m_open) {
        try {
            m_connection.exec("ROLLBACK");
        } catch (...) {
            // The transaction is gone already (for instance after a failed COMMIT rolled it back).
        }
    }
}

void SqliteTransaction::commit()
{
    m_connection.exec("COMMIT");
    m_open = false;
}

} // namespace kavira::service
