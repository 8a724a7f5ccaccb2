#pragma once

#include <cstdint>
#include <libpq-fe.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavira::service {

// A failed PostgreSQL statement or connection. sqlState is the five-character SQLSTATE ("" when the
// connection itself failed).
class PgError : public std::runtime_error
{
public:
    PgError(const std::string& message, std::string sqlState)
        : std::runtime_error(message), m_sqlState(std::move(sqlState))
    {}
    const std::string& sqlState() const { return m_sqlState; }
    // Another transaction got in the way (serialization failure, deadlock): running again can succeed.
    bool isTransient() const { return m_sqlState == "40001" || m_sqlState == "40P01"; }

private:
    std::string m_sqlState;
};

// The rows of one statement. Values are read in text form, or as raw bytes from a binary result.
class PgResult
{
public:
    explicit PgResult(PGresult* result) : m_result(result, &PQclear) {}

    int rows() const { return PQntuples(m_result.get()); }
    bool isNull(int row, int column) const { return PQgetisnull(m_result.get(), row, column) != 0; }
    std::string text(int row, int column) const;
    std::string_view bytes(int row, int column) const;
    std::int64_t int64(int row, int column) const;
    double real(int row, int column) const;
    bool boolean(int row, int column) const;
    // Rows changed by an INSERT, UPDATE or DELETE.
    int changes() const;

private:
    std::unique_ptr<PGresult, decltype(&PQclear)> m_result;
};

// Values bound to a statement's $1, $2, ... in order. Text values are sent as text; bytes as binary
// (for bytea columns, read from the caller's buffer); numbers in their exact text form.
class PgParams
{
public:
    PgParams& text(std::string_view value);
    PgParams& bytes(std::string_view value);
    PgParams& int64(std::int64_t value);
    PgParams& real(double value);
    PgParams& null();

private:
    friend class PgConnection;
    struct Value
    {
        std::string text;        // text values are copied: libpq reads them up to their NUL
        std::string_view binary; // bytes are sent from the caller's buffer, which outlives exec()
        bool isBinary = false;
        bool isNull = false;
    };
    std::vector<Value> m_values;
};

// One libpq connection used by one thread at a time (PostgresServiceStore lends them out). Statements
// with parameters are prepared once per connection.
class PgConnection
{
public:
    explicit PgConnection(const std::string& url);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs a script of statements without parameters.
    void script(const std::string& sql);
    // Runs one statement; binaryResult asks for the columns' raw bytes (bytea).
    PgResult exec(const std::string& sql, const PgParams& params = {}, bool binaryResult = false);
    // The connection is gone (the server restarted or the network dropped it): do not lend it again.
    bool broken() const;

private:
    [[noreturn]] void fail(PGresult* result, const std::string& what);

    PGconn* m_connection = nullptr;
    std::unordered_map<std::string, std::string> m_prepared; // statement text → prepared name
};

} // namespace kavira::service
