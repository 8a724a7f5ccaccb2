#pragma once

#include <stdexcept>
#include <string>

namespace kavira {

// A database operation failed: the SQLite message (and result code when SQLite gave one), or a
// stored value that cannot become a record. Repositories never catch it.
class StoreError : public std::runtime_error
{
public:
    explicit StoreError(const std::string& what, int sqliteCode = 0)
        : std::runtime_error(what), m_sqliteCode(sqliteCode)
    {}

    // The primary SQLite result code (SQLITE_CONSTRAINT, SQLITE_NOTADB, ...); 0 when the error did
    // not come from SQLite.
    int sqliteCode() const { return m_sqliteCode; }

private:
    int m_sqliteCode;
};

} // namespace kavira
