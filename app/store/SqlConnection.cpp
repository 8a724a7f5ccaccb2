/*
 * Runs SQL on one SQLite connection and keeps compiled statements for reuse, keyed by their text.
 * Queries, scans and writes each take a bound statement from prepare, step it, and give it back
 * through release, which leaves it in the cache for the next run. Scripts bypass the cache. SQLite
 * errors surface as StoreError, and closing finalizes the cached statements before the connection
 * itself.
 */
#include "store/SqlConnection.h"

#include "store/StoreError.h"

#include <QByteArray>

#include <sqlite3.h>

namespace kavira {

// Raised once for each successful open; close does not lower it.
std::atomic<int> SqlConnection::s_openCount{0};

namespace {

// Statements with integer literals (the move statements) differ in text each time; the cache is
// emptied when it grows past this so it cannot grow without bound.
constexpr qsizetype kMaxCachedStatements = 64;

// The connection's own message says more than the generic text for the code; the fallback serves
// when there is no handle, as when opening ran out of memory.
std::string message(sqlite3* db, int code)
{
    if (db) {
        return sqlite3_errmsg(db);
    }
    return sqlite3_errstr(code);
}

QVariant columnValue(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        // The text is fetched before its byte count, since fetching may convert the value and
        // change its length. QString copies it at once because the pointer dies with the next step
        // or reset.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return QVariant(QByteArray(data, sqlite3_column_bytes(statement, column)));
    }
    default:
        return QVariant();
    }
}

} // namespace

SqlConnection::SqlConnection(sqlite3* db, QString path) : m_db(db), m_path(std::move(path)) {}

std::shared_ptr<SqlConnection> SqlConnection::open(const QString& path)
{
    sqlite3* db = nullptr;
    const QByteArray file = path.toUtf8();
    // A connection is used by one thread at a time (the SQL worker; its cached statements need that
    // anyway), so SQLite need not lock the connection around every call: a pass's read of 50,000
    // entries' stamps made about a million such calls.
    const int code = sqlite3_open_v2(
        file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        const std::string what = "cannot open " + file.toStdString() + ": " + message(db, code);
        // A failed open can still leave a handle that must be closed; its message was taken above,
        // while the handle existed.
        sqlite3_close(db);
        throw StoreError(what, code);
    }
    sqlite3_extended_result_codes(db, 0);
    // Another process may hold the vault for a moment (the window and a kavira-cli command, or two
    // commands): wait for its lock rather than fail the statement at once.
    sqlite3_busy_timeout(db, kBusyWaitMs);
    ++s_openCount;
    return std::shared_ptr<SqlConnection>(new SqlConnection(db, path));
}

SqlConnection::~SqlConnection()
{
    close();
}

// Statements go first because sqlite3_close refuses to close a connection that still has
// unfinalized ones. A second call finds an empty cache and a null handle and does nothing, so the
// destructor may follow an explicit close.
void SqlConnection::close()
{
    for (sqlite3_stmt* statement : std::as_const(m_statements)) {
        sqlite3_finalize(statement);
    }
    m_statements.clear();
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

sqlite3* SqlConnection::db() const
{
    if (!m_db) {
        throw StoreError("the vault is closed");
    }
    return m_db;
}

void SqlConnection::fail(const QString& context, int code) const
{
    // The mask reduces an extended code to its primary one: 2067 & 0xff is 19, SQLITE_CONSTRAINT.
    throw StoreError(message(m_db, code) + " (" + context.left(200).toStdString() + ")", code & 0xff);
}

// Gives a statement ready to step, compiled only when this exact text is not cached. The cache
// keeps ownership, so callers release the statement and never finalize it. An earlier run must
// have been released, as SQLite refuses to bind while a statement is running.
sqlite3_stmt* SqlConnection::prepare(const QString& sql, const QVariantList& params)
{
    sqlite3* handle = db();
    sqlite3_stmt* statement = m_statements.value(sql, nullptr);
    if (!statement) {
        const QByteArray text = sql.toUtf8();
        const char* tail = nullptr;
        const int code = sqlite3_prepare_v3(handle, text.constData(), static_cast<int>(text.size()),
                                            SQLITE_PREPARE_PERSISTENT, &statement, &tail);
        if (code != SQLITE_OK) {
            fail(sql, code);
        }
        if (!statement) {
            fail(sql, SQLITE_MISUSE); // blank text
        }
        // SQLite compiles just the first statement and leaves tail behind it. "SELECT 1; " passes,
        // "SELECT 1; SELECT 2" throws; the statement is not cached yet, so it is finalized here.
        for (const char* rest = tail; rest && *rest; ++rest) {
            if (!QChar::isSpace(static_cast<uchar>(*rest))) {
                sqlite3_finalize(statement);
                throw StoreError("one statement expected, several given (" + sql.left(200).toStdString() +
                                     ")",
                                 SQLITE_MISUSE);
            }
        }
        // Emptying comes before the insert so that the new statement survives: with 64 cached, the
        // next new text leaves a cache of one.
        if (m_statements.size() >= kMaxCachedStatements) {
            for (sqlite3_stmt* old : std::as_const(m_statements)) {
                sqlite3_finalize(old);
            }
            m_statements.clear();
        }
        m_statements.insert(sql, statement);
    }
    // Checked here because SQLite would silently treat an unbound mark as NULL.
    if (sqlite3_bind_parameter_count(statement) != params.size()) {
        fail(QStringLiteral("wrong number of parameters: ") + sql, SQLITE_RANGE);
    }
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& value = params.at(i);
        const int index = i + 1;
        int code = SQLITE_OK;
        if (value.isNull()) {
            code = sqlite3_bind_null(statement, index);
        } else {
            switch (value.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
                code = sqlite3_bind_int64(statement, index, value.toLongLong());
                break;
            case QMetaType::ULong:
            case QMetaType::ULongLong:
            case QMetaType::UShort:
                // SQLite integers are signed, so a value above 2^63-1 keeps its bits and is stored
                // as negative: 2^64-1 becomes -1.
                code = sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value.toULongLong()));
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                code = sqlite3_bind_double(statement, index, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                // SQLITE_TRANSIENT makes SQLite copy the bytes; the local buffer is gone before
                // the statement is stepped.
                code = sqlite3_bind_blob64(statement, index, bytes.constData(),
                                           static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            // QString lands here, as does any type not listed above, by way of its string form.
            default: {
                const QByteArray text = value.toString().toUtf8();
                code = sqlite3_bind_text64(statement, index, text.constData(),
                                           static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                                           SQLITE_UTF8);
                break;
            }
            }
        }
        if (code != SQLITE_OK) {
            // Clears the values already bound, so the cached statement does not keep half a set.
            release(statement);
            fail(sql, code);
        }
    }
    return statement;
}

void SqlConnection::release(sqlite3_stmt* statement)
{
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

// One cursor serves all rows, so visit must copy whatever it wants to keep beyond its call. It
// must not run SQL on this connection: the same text would return the statement being stepped, and
// a new text could empty the cache and finalize it.
void SqlConnection::scan(const QString& sql, const QVariantList& params,
                         const std::function<void(const SqlCursor&)>& visit)
{
    sqlite3_stmt* statement = prepare(sql, params);
    const SqlCursor cursor(statement);
    try {
        for (;;) {
            const int code = sqlite3_step(statement);
            if (code == SQLITE_DONE) {
                break;
            }
            if (code != SQLITE_ROW) {
                release(statement);
                fail(sql, code);
            }
            visit(cursor);
        }
    } catch (...) {
        release(statement); // a second reset after fail() does no harm
        throw;
    }
    release(statement);
}

QList<SqlRow> SqlConnection::query(const QString& sql, const QVariantList& params)
{
    sqlite3_stmt* statement = prepare(sql, params);
    const int columnCount = sqlite3_column_count(statement);
    auto columns = std::make_shared<SqlRow::Columns>();
    columns->reserve(columnCount);
    for (int c = 0; c < columnCount; ++c) {
        columns->append(QString::fromUtf8(sqlite3_column_name(statement, c)));
    }
    // The rows share one list of column names, so a large result holds the names once.
    std::shared_ptr<const SqlRow::Columns> shared = std::move(columns);
    QList<SqlRow> rows;
    for (;;) {
        const int code = sqlite3_step(statement);
        if (code == SQLITE_DONE) {
            break;
        }
        if (code != SQLITE_ROW) {
            release(statement);
            fail(sql, code);
        }
        QVariantList values;
        values.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c) {
            values.append(columnValue(statement, c));
        }
        rows.append(SqlRow(shared, std::move(values)));
    }
    release(statement);
    return rows;
}

qint64 SqlConnection::execute(const QString& sql, const QVariantList& params)
{
    sqlite3_stmt* statement = prepare(sql, params);
    int code = sqlite3_step(statement);
    // Rows a statement may give, as with a RETURNING clause, are skipped; stepping on to the end
    // completes it.
    while (code == SQLITE_ROW) {
        code = sqlite3_step(statement);
    }
    // Released before the check so both outcomes are covered; resetting reports the step's error
    // again, so fail still finds the right message.
    release(statement);
    if (code != SQLITE_DONE) {
        fail(sql, code);
    }
    // Tells something only after INSERT, UPDATE or DELETE; other statements leave the previous
    // count standing.
    return sqlite3_changes64(m_db);
}

qint64 SqlConnection::insert(const QString& sql, const QVariantList& params)
{
    execute(sql, params);
    // Belongs to the connection, so it is read before any other insert can replace it.
    return sqlite3_last_insert_rowid(m_db);
}

void SqlConnection::execScript(const QString& script)
{
    sqlite3* handle = db();
    char* error = nullptr;
    const int code = sqlite3_exec(handle, script.toUtf8().constData(), nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        // Copied before sqlite3_free releases the text, and before the rollback can change the
        // connection's state.
        const std::string what = error ? error : sqlite3_errstr(code);
        sqlite3_free(error);
        // A script that failed midway leaves its transaction open.
        rollbackIfOpen();
        throw StoreError(what, code & 0xff);
    }
}

void SqlConnection::rollbackIfOpen()
{
    // Autocommit is off exactly while a transaction is open. The rollback's own result is ignored,
    // so the caller still reports the script's error.
    if (m_db && !sqlite3_get_autocommit(m_db)) {
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
}

int SqlConnection::userVersion()
{
    const QList<SqlRow> rows = query(QStringLiteral("PRAGMA user_version"));
    if (rows.isEmpty()) {
        throw StoreError("the user version cannot be read");
    }
    return rows.first().value(QStringLiteral("user_version")).toInt();
}

void SqlConnection::setUserVersion(int version)
{
    execScript(QStringLiteral("PRAGMA user_version = %1;").arg(version));
}

} // namespace kavira
