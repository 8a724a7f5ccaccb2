/*
 * Wraps libpq: parameters are gathered in PgParams, sent by exec() to a prepared statement, and
 * the answer is read through PgResult, which owns it. Failures of script() and exec() go through
 * fail(), which frees the result and throws StorageFull or PgError. The map of prepared names
 * belongs to this one connection and must match what the server has prepared in its session.
 * Values travel as text unless bytes or a binary result are asked for, and the numeric and boolean
 * readers expect the text form.
 */
#include "PgConnection.h"

#include "StorageFull.h"

#include <charconv>
#include <cstdlib>

namespace kavira::service {

namespace {
// The SQLSTATE class of a full disk or exhausted quota on the database server.
bool isStorageFull(const std::string& sqlState)
{
    return sqlState == "53100";
}

// libpq writes notices (for example "relation already exists, skipping") to standard error by default.
void ignoreNotice(void*, const PGresult*) {}
} // namespace

std::string PgResult::text(int row, int column) const
{
    return std::string(PQgetvalue(m_result.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(m_result.get(), row, column)));
}

// The view points into the result's own memory and dies with this PgResult; text() makes a copy
// instead. A NULL reads as empty, so isNull() must be asked to tell the two apart.
std::string_view PgResult::bytes(int row, int column) const
{
    return std::string_view(PQgetvalue(m_result.get(), row, column),
                            static_cast<std::size_t>(PQgetlength(m_result.get(), row, column)));
}

std::int64_t PgResult::int64(int row, int column) const
{
    const std::string_view value = bytes(row, column);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The whole text must be a number: "12a" stops at the a and is refused, and so are an empty
    // text, which is also how a NULL arrives, and a value beyond 64 bits.
    if (error != std::errc() || end != value.data() + value.size()) {
        throw PgError("the database answered \"" + std::string(value) + "\" where a whole number belongs",
                      "");
    }
    return number;
}

double PgResult::real(int row, int column) const
{
    // PostgreSQL writes the shortest text that reads back to the same double.
    const std::string value = text(row, column);
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (value.empty() || end != value.c_str() + value.size()) {
        throw PgError("the database answered \"" + value + "\" where a number belongs", "");
    }
    return number;
}

bool PgResult::boolean(int row, int column) const
{
    return bytes(row, column) == "t";
}

int PgResult::changes() const
{
    const char* count = PQcmdTuples(m_result.get());
    // libpq gives an empty text for statements that have no row count, such as BEGIN; that counts
    // as 0.
    return count && *count ? std::atoi(count) : 0;
}

PgParams& PgParams::text(std::string_view value)
{
    m_values.push_back(Value{std::string(value), {}, false, false});
    return *this;
}

PgParams& PgParams::bytes(std::string_view value)
{
    m_values.push_back(Value{{}, value, true, false});
    return *this;
}

PgParams& PgParams::int64(std::int64_t value)
{
    m_values.push_back(Value{std::to_string(value), {}, false, false});
    return *this;
}

PgParams& PgParams::real(double value)
{
    // The shortest form that reads back exactly: stamps and lastUpdate compare equal after a round trip.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_values.push_back(Value{std::string(buffer, error == std::errc() ? end : buffer), {}, false, false});
    return *this;
}

PgParams& PgParams::null()
{
    m_values.push_back(Value{{}, {}, false, true});
    return *this;
}

PgConnection::PgConnection(const std::string& url)
{
    m_connection = PQconnectdb(url.c_str());
    if (!m_connection || PQstatus(m_connection) != CONNECTION_OK) {
        const std::string message = m_connection ? PQerrorMessage(m_connection) : "out of memory";
        // The destructor does not run for a constructor that throws, so the connection is freed
        // here, after its message was copied; PQfinish accepts null.
        PQfinish(m_connection);
        m_connection = nullptr;
        throw PgError("cannot connect to the PostgreSQL database: " + message, "");
    }
    PQsetNoticeReceiver(m_connection, &ignoreNotice, nullptr);
}

PgConnection::~PgConnection()
{
    PQfinish(m_connection);
}

bool PgConnection::broken() const
{
    // Reads the state libpq already knows without asking the server, so a lost connection shows
    // only after a call has failed on it.
    return PQstatus(m_connection) != CONNECTION_OK;
}

void PgConnection::fail(PGresult* result, const std::string& what)
{
    // State and message point into the result, so both are copied before PQclear.
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    std::string sqlState = state ? state : "";
    std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(m_connection);
    PQclear(result);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    if (isStorageFull(sqlState)) {
        throw StorageFull("the database has no room left: " + message);
    }
    throw PgError(what + ": " + message, std::move(sqlState));
}

void PgConnection::script(const std::string& sql)
{
    // PQexec takes several statements at once and returns the last result, or that of the one that
    // failed.
    PGresult* result = PQexec(m_connection, sql.c_str());
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        fail(result, "a database script failed");
    }
    PQclear(result);
}

PgResult PgConnection::exec(const std::string& sql, const PgParams& params, bool binaryResult)
{
    auto prepared = m_prepared.find(sql);
    if (prepared == m_prepared.end()) {
        // Names follow the map's size: s1, then s2. A statement that fails to prepare is not
        // entered, so its number is used again.
        const std::string name = "s" + std::to_string(m_prepared.size() + 1);
        PGresult* result = PQprepare(m_connection, name.c_str(), sql.c_str(), 0, nullptr);
        if (!result || PQresultStatus(result) != PGRES_COMMAND_OK) {
            fail(result, "a database statement could not be prepared");
        }
        PQclear(result);
        prepared = m_prepared.emplace(sql, name).first;
    }
    const std::size_t count = params.m_values.size();
    std::vector<const char*> values(count);
    // Zero is the text format, and libpq ignores the length of text and null values, so only the
    // binary branch fills these.
    std::vector<int> lengths(count);
    std::vector<int> formats(count);
    for (std::size_t i = 0; i < count; ++i) {
        const PgParams::Value& value = params.m_values[i];
        if (value.isNull) {
            values[i] = nullptr;
        } else if (value.isBinary) {
            // An empty view may have no pointer; libpq needs one even for zero bytes.
            values[i] = value.binary.data() ? value.binary.data() : "";
            lengths[i] = static_cast<int>(value.binary.size());
            formats[i] = 1;
        } else {
            values[i] = value.text.c_str();
        }
    }
    PGresult* result = PQexecPrepared(m_connection, prepared->second.c_str(), static_cast<int>(count),
                                      values.data(), lengths.data(), formats.data(), binaryResult ? 1 : 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        fail(result, "a database statement failed");
    }
    return PgResult(result);
}

} // namespace kavira::service
