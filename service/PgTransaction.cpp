#include "PgTransaction.h"

namespace kavira::service {

PgTransaction::PgTransaction(PgConnection& connection, Mode mode) : m_connection(connection)
{
    m_connection.script(mode == Mode::Write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
}

PgTransaction::~PgTransaction()
{
    if (!m_open) {
        return;
    }
    try {
        m_connection.script("ROLLBACK");
    } catch (...) {
        // The connection is gone; the server rolled the transaction back itself.
    }
}

void PgTransaction::commit()
{
    m_open = false;
    m_connection.script("COMMIT");
}

} // namespace kavira::service
