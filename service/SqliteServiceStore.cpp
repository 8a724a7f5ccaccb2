/*
 * Keeps accounts, activation codes, tokens, records and attachment file rows in one SQLite file.
 * Each operation leases a connection from a bounded pool. The writing methods called by request
 * handlers then take m_writeMutex, and those with several steps open a write transaction. This
 * order matters: a thread that held the mutex while waiting for a connection could block the very
 * threads whose leases it needs. Leaving a method before commit discards its changes, and
 * observers are told after the commit while the mutex is still held, so they see changes in commit
 * order.
 */
#include "SqliteServiceStore.h"

#include "SqliteConnection.h"
#include "SqliteTransaction.h"
#include "StorageFull.h"

#include <algorithm>
#include <stdexcept>

namespace kavira::service {

namespace {
// Migration i brings the schema from version i to version i + 1. Never edit a released migration;
// append a new one.
const std::vector<std::string>& migrations()
{
    // The position in this list is the version number, so order matters. The second script first
    // computes stored_bytes from the existing rows; its triggers then keep the sum in step with
    // every insert, update and delete, in the same transaction as the change. Records are cast to
    // BLOB because length() of a TEXT counts characters: "é" is 1 character but 2 bytes. A new
    // table whose rows should count towards the quota needs triggers of the same kind.
    static const std::vector<std::string> list = {
        R"sql(
        CREATE TABLE accounts (
            id INTEGER PRIMARY KEY,
            email TEXT NOT NULL,
            email_key TEXT NOT NULL UNIQUE,
            password_hash TEXT NOT NULL,
            hint TEXT NOT NULL,
            user_guid TEXT NOT NULL UNIQUE,
            activated INTEGER NOT NULL DEFAULT 0,
            created_at REAL NOT NULL,
            revision INTEGER NOT NULL DEFAULT 0
        );
        CREATE TABLE activation_codes (
            account_id INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
            code_hash TEXT NOT NULL,
            expires_at REAL NOT NULL,
            wrong_tries INTEGER NOT NULL DEFAULT 0
        );
        CREATE TABLE tokens (
            token_hash TEXT PRIMARY KEY,
            account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            created_at REAL NOT NULL,
            last_used_at REAL NOT NULL
        );
        CREATE INDEX tokens_by_account ON tokens(account_id, last_used_at);
        CREATE INDEX tokens_by_last_use ON tokens(last_used_at);
        CREATE TABLE folders (
            account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            guid TEXT NOT NULL,
            last_update REAL NOT NULL,
            record TEXT NOT NULL,
            PRIMARY KEY (account_id, guid)
        ) WITHOUT ROWID;
        CREATE TABLE items (
            account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            guid TEXT NOT NULL,
            last_update REAL NOT NULL,
            record TEXT NOT NULL,
            PRIMARY KEY (account_id, guid)
        ) WITHOUT ROWID;
        CREATE TABLE files (
            account_id INTEGER NOT NULL,
            guid TEXT NOT NULL,
            kind INTEGER NOT NULL,
            stamp REAL NOT NULL,
            size INTEGER NOT NULL,
            PRIMARY KEY (account_id, guid, kind),
            FOREIGN KEY (account_id, guid) REFERENCES items(account_id, guid) ON DELETE CASCADE
        ) WITHOUT ROWID;
        )sql",
        // 2: versioned attachment files, the bytes each account stores (kept by triggers), and the
        // activation tries and mails counted per account.
        R"sql(
        ALTER TABLE files ADD COLUMN version TEXT NOT NULL DEFAULT '';
        ALTER TABLE accounts ADD COLUMN stored_bytes INTEGER NOT NULL DEFAULT 0;
        UPDATE accounts SET stored_bytes =
            (SELECT coalesce(sum(length(CAST(record AS BLOB))), 0) FROM folders WHERE account_id = accounts.id) +
            (SELECT coalesce(sum(length(CAST(record AS BLOB))), 0) FROM items WHERE account_id = accounts.id) +
            (SELECT coalesce(sum(size), 0) FROM files WHERE account_id = accounts.id);
        CREATE TRIGGER folders_bytes_insert AFTER INSERT ON folders BEGIN
            UPDATE accounts SET stored_bytes = stored_bytes + length(CAST(NEW.record AS BLOB)) WHERE id = NEW.account_id;
        END;
        CREATE TRIGGER folders_bytes_update AFTER UPDATE OF record ON folders BEGIN
            UPDATE accounts SET stored_bytes = stored_bytes - length(CAST(OLD.record AS BLOB))
                + length(CAST(NEW.record AS BLOB)) WHERE id = NEW.account_id;
        END;
        CREATE TRIGGER folders_bytes_delete AFTER DELETE ON folders BEGIN
            UPDATE accounts SET stored_bytes = stored_bytes - length(CAST(OLD.record AS BLOB)) WHERE id = OLD.account_id;
        END;
        CREATE TRIGGER items_bytes_insert AFTER INSERT ON items BEGIN
            UPDATE accounts SET stored_bytes = stored_bytes + length(CAST(NEW.record AS BLOB)) WHERE id = NEW.account_id;
        END;
        CREATE TRIGGER items_bytes_update AFTER UPDATE OF record ON items BEGIN
            UPDATE accounts SET stored_bytes = stored_bytes - length(CAST(OLD.record AS BLOB))
                + length(CAST(NEW.record AS BLOB)) WHERE id = NEW.account_id;
        END;
        CREATE TRIGGER items_bytes_delete AFTER DELETE ON items BEGIN
            UPDATE accounts SET stored_bytes = stored_bytes - length(CAST(OLD.record AS BLOB)) WHERE id = OLD.account_id;
        END;
        CREATE TRIGGER files_bytes_insert AFTER INSERT ON files BEGIN
            UPDATE accounts SET stored_bytes = stored_bytes + NEW.size WHERE id = NEW.account_id;
        END;
        CREATE TRIGGER files_bytes_update AFTER UPDATE OF size ON files BEGIN
            UPDATE accounts SET stored_bytes = stored_bytes - OLD.size + NEW.size WHERE id = NEW.account_id;
        END;
        CREATE TRIGGER files_bytes_delete AFTER DELETE ON files BEGIN
            UPDATE accounts SET stored_bytes = stored_bytes - OLD.size WHERE id = OLD.account_id;
        END;
        CREATE TABLE account_events (
            account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            kind INTEGER NOT NULL,
            at REAL NOT NULL
        );
        CREATE INDEX account_events_by_kind ON account_events(account_id, kind, at);
        )sql",
    };
    return list;
}

// The SELECT must list its columns in exactly this order; accountForToken appends its extra column
// after them.
Account readAccount(const SqliteStatement& row)
{
    Account account;
    account.id = row.int64(0);
    account.email = row.text(1);
    account.passwordHash = row.text(2);
    account.hint = row.text(3);
    account.userGuid = row.text(4);
    account.activated = row.int64(5) != 0;
    account.revision = row.int64(6);
    return account;
}

// The columns must follow AttachmentKinds::index from firstColumn on, as HELD_FILE_COLUMNS lists
// them. With firstColumn 2, the stamp of index 1 is read from column 3. A NULL leaves the optional
// empty, which keeps "not held" apart from a stamp of 0.
FileStamps readFileStamps(const SqliteStatement& row, int firstColumn)
{
    FileStamps stamps;
    for (AttachmentKind kind : AttachmentKinds::all) {
        const int column = firstColumn + AttachmentKinds::index(kind);
        if (!row.isNull(column)) {
            stamps[static_cast<std::size_t>(AttachmentKinds::index(kind))] = row.real(column);
        }
    }
    return stamps;
}

// The stamps of the files held for an entry, one column per kind (NULL when not held).
#define HELD_FILE_COLUMNS                                                                                    \
    "(SELECT stamp FROM files f WHERE f.account_id = i.account_id AND f.guid = i.guid AND f.kind = 0), "     \
    "(SELECT stamp FROM files f WHERE f.account_id = i.account_id AND f.guid = i.guid AND f.kind = 1), "     \
    "(SELECT stamp FROM files f WHERE f.account_id = i.account_id AND f.guid = i.guid AND f.kind = 2)"

// Gives the revision after the change.
std::int64_t bumpRevision(SqliteConnection& db, std::int64_t accountId)
{
    // RETURNING gives the new number in the same statement, so no other write can come between the
    // change and the read.
    auto& bump = db.statement("UPDATE accounts SET revision = revision + 1 WHERE id = ? RETURNING revision");
    bump.bind(1, accountId);
    // No row means there is no such account; the result is then 0.
    const std::int64_t revision = bump.step() ? bump.int64(0) : 0;
    // A writing statement that still stands on its returned row would make SQLite refuse the later
    // COMMIT.
    bump.reset();
    return revision;
}

// Counted per account in account_events.
enum class AccountEvent : std::int64_t
{
    // These numbers are stored in the kind column; changing one would give existing rows another
    // meaning.
    ActivationTry = 1,
    ActivationMail = 2,
};
// addEvent deletes older rows of both kinds, so a mailWindow above 86400 seconds would count too
// few mails.
constexpr double EventRetention = 24 * 3600; // the longest window any count looks at

// The bound is exclusive: an event exactly at `since` has left the window. Callers that act on the
// count run it inside their write transaction, so that the count still holds when they add an
// event.
std::int64_t countEvents(SqliteConnection& db, std::int64_t accountId, AccountEvent kind, double since)
{
    auto& count =
        db.statement("SELECT count(*) FROM account_events WHERE account_id = ? AND kind = ? AND at > ?");
    count.bind(1, accountId).bind(2, static_cast<std::int64_t>(kind)).bind(3, since);
    // count(*) gives a row even when nothing matches, so the result of step needs no test.
    count.step();
    const std::int64_t n = count.int64(0);
    count.reset();
    return n;
}

// Clears the account's expired events before adding one, which keeps the table small without a
// separate purge. The caller's transaction covers both statements, so an event is stored only
// together with the change it counts.
void addEvent(SqliteConnection& db, std::int64_t accountId, AccountEvent kind, double now)
{
    db.statement("DELETE FROM account_events WHERE account_id = ? AND at <= ?")
        .bind(1, accountId)
        .bind(2, now - EventRetention)
        .run();
    db.statement("INSERT INTO account_events (account_id, kind, at) VALUES (?, ?, ?)")
        .bind(1, accountId)
        .bind(2, static_cast<std::int64_t>(kind))
        .bind(3, now)
        .run();
}

// Reads the sum kept by the triggers instead of adding up the records. Inside a write transaction
// it already includes that transaction's own uncommitted changes, which is what checkQuota builds
// on. An unknown account gives 0.
std::int64_t storedBytesOf(SqliteConnection& db, std::int64_t accountId)
{
    auto& query = db.statement("SELECT stored_bytes FROM accounts WHERE id = ?");
    query.bind(1, accountId);
    const std::int64_t bytes = query.step() ? query.int64(0) : 0;
    query.reset();
    return bytes;
}

// Inside a write transaction, after its changes: refuses a change that made the account grow past its
// quota (one that shrinks an account already past it is let through).
void checkQuota(SqliteConnection& db, std::int64_t accountId, std::int64_t before, std::uint64_t quota)
{
    // With a quota of 100: from 90 to 100 passes, from 90 to 101 throws, and from 120 to 110
    // passes although it is still above the limit.
    const std::int64_t after = storedBytesOf(db, accountId);
    if (after > before && static_cast<std::uint64_t>(after) > quota) {
        throw QuotaExceeded("the account's storage quota of " + std::to_string(quota) + " bytes is used up");
    }
}
} // namespace

// Lends one pooled connection for the lifetime of the lease.
class SqliteServiceStore::Lease
{
public:
    // Blocks while all connections are lent out. A method that holds one lease must not take a
    // second: with a pool of one it would wait for itself.
    explicit Lease(SqliteServiceStore& store) : m_store(store), m_connection(store.acquire()) {}
    // A method declares its lease first, so it is destroyed last: the transaction ends and the
    // write mutex is unlocked before another thread can get this connection.
    ~Lease() { m_store.release(std::move(m_connection)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    SqliteConnection& operator*() { return *m_connection; }
    SqliteConnection* operator->() { return m_connection.get(); }

private:
    SqliteServiceStore& m_store;
    std::unique_ptr<SqliteConnection> m_connection;
};

// At least one connection is allowed, since acquire would wait forever with a limit of 0. The
// schema is brought up to date before the constructor returns, so the other methods can count on
// the latest tables.
SqliteServiceStore::SqliteServiceStore(std::string path, std::size_t maxConnections)
    : m_path(std::move(path)), m_maxConnections(maxConnections < 1 ? 1 : maxConnections)
{
    migrate();
}

SqliteServiceStore::~SqliteServiceStore() = default;

// Gives an idle connection if there is one, opens a new one while the limit allows, and otherwise
// waits for release. m_openConnections counts idle and lent connections together.
std::unique_ptr<SqliteConnection> SqliteServiceStore::acquire()
{
    std::unique_lock lock(m_mutex);
    m_available.wait(lock, [this] { return !m_idle.empty() || m_openConnections < m_maxConnections; });
    // The connection returned last is taken first; its cached statements are kept with it.
    if (!m_idle.empty()) {
        auto connection = std::move(m_idle.back());
        m_idle.pop_back();
        return connection;
    }
    // The place is counted before the mutex is unlocked, so that other threads cannot open more
    // than the limit in the meantime. Opening happens without the mutex, because it can wait on
    // the file and would hold up every acquire and release.
    ++m_openConnections;
    lock.unlock();
    try {
        return std::make_unique<SqliteConnection>(m_path);
    } catch (...) {
        // A failed open gives its place back and wakes one waiter, which may now try to open a
        // connection itself. Without this, each failure would shrink the pool for good.
        std::lock_guard relock(m_mutex);
        --m_openConnections;
        m_available.notify_one();
        throw;
    }
}

// The connection stays open and counted, so m_openConnections does not change. One returned
// connection can serve one waiter, hence notify_one.
void SqliteServiceStore::release(std::unique_ptr<SqliteConnection> connection)
{
    std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(connection));
    m_available.notify_one();
}

int SqliteServiceStore::latestSchemaVersion()
{
    // Appending a migration raises the version by itself; there is no separate number to keep up
    // to date.
    return static_cast<int>(migrations().size());
}

int SqliteServiceStore::schemaVersion()
{
    Lease db(*this);
    auto& query = db->statement("SELECT version FROM schema_version");
    return query.step() ? static_cast<int>(query.int64(0)) : 0;
}

void SqliteServiceStore::migrate()
{
    Lease db(*this);
    // Harmless when repeated, so it can run before the write lock is taken; the version query
    // below needs the table.
    db->exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    // The write lock makes concurrent starts on one file migrate once.
    SqliteTransaction transaction(*db, SqliteTransaction::Mode::Write);
    auto& read = db->statement("SELECT version FROM schema_version");
    int version = 0;
    if (read.step()) {
        version = static_cast<int>(read.int64(0));
    } else {
        // A new file gets its single row here, because the UPDATE in the loop changes a row but
        // does not create one.
        db->statement("INSERT INTO schema_version (version) VALUES (0)").run();
    }
    // Ends the read before the scripts change the schema.
    read.reset();
    // Tables written by a newer program may have another meaning, so the store refuses to start
    // instead of guessing.
    if (version > latestSchemaVersion()) {
        throw std::runtime_error("the database schema version " + std::to_string(version) +
                                 " is newer than this program knows (" +
                                 std::to_string(latestSchemaVersion()) + "); run a newer kavira-service");
    }
    // A file at version 1 runs only migrations()[1] and is then marked 2; a new file runs the
    // whole list.
    for (int next = version; next < latestSchemaVersion(); ++next) {
        db->exec(migrations()[static_cast<std::size_t>(next)]);
        db->statement("UPDATE schema_version SET version = ?")
            .bind(1, static_cast<std::int64_t>(next + 1))
            .run();
    }
    // SQLite treats schema changes as part of the transaction, so a failure in any script leaves
    // the file at the version it had before.
    transaction.commit();
}

void SqliteServiceStore::ping()
{
    Lease db(*this);
    auto& query = db->statement("SELECT 1");
    // The value does not matter; a failing query throws.
    query.step();
    query.reset();
}

// The key is compared exactly, so the caller has to pass the address already in lower case.
std::optional<Account> SqliteServiceStore::accountByEmailKey(const std::string& emailKey)
{
    Lease db(*this);
    auto& query = db->statement("SELECT id, email, password_hash, hint, user_guid, activated, revision "
                                "FROM accounts WHERE email_key = ?");
    query.bind(1, emailKey);
    if (!query.step()) {
        return std::nullopt;
    }
    Account account = readAccount(query);
    // A SELECT that stopped on a row keeps its snapshot open. The reset ends it before the
    // connection goes back to the pool, where it could stay idle for long and hold up WAL
    // checkpoints.
    query.reset();
    return account;
}

std::optional<Account> SqliteServiceStore::accountByUserGuid(const std::string& userGuid)
{
    Lease db(*this);
    auto& query = db->statement("SELECT id, email, password_hash, hint, user_guid, activated, revision "
                                "FROM accounts WHERE user_guid = ?");
    query.bind(1, userGuid);
    if (!query.step()) {
        return std::nullopt;
    }
    Account account = readAccount(query);
    query.reset();
    return account;
}

std::optional<std::int64_t> SqliteServiceStore::createAccount(const NewAccount& account,
                                                              const ActivationCode& code)
{
    Lease db(*this);
    const std::lock_guard writing(m_writeMutex);
    SqliteTransaction transaction(*db, SqliteTransaction::Mode::Write);
    // Uniqueness is left to the email_key constraint, so two registrations of one address cannot
    // both succeed. Only that conflict is ignored; a clash of user_guid still fails as an error.
    auto& insert =
        db->statement("INSERT INTO accounts (email, email_key, password_hash, hint, user_guid, activated, "
                      "created_at, revision) "
                      "VALUES (?, ?, ?, ?, ?, 0, ?, 0) ON CONFLICT (email_key) DO NOTHING RETURNING id");
    insert.bind(1, account.email)
        .bind(2, account.emailKey)
        .bind(3, account.passwordHash)
        .bind(4, account.hint)
        .bind(5, account.userGuid)
        .bind(6, account.createdAt);
    // No returned row means that the address is taken.
    if (!insert.step()) {
        return std::nullopt;
    }
    const std::int64_t id = insert.int64(0);
    insert.reset();
    db->statement(
          "INSERT INTO activation_codes (account_id, code_hash, expires_at, wrong_tries) VALUES (?, ?, ?, 0)")
        .bind(1, id)
        .bind(2, code.codeHash)
        .bind(3, code.expiresAt)
        .run();
    // Counts the mail of the first code, so issueActivationCode includes it in its limit.
    addEvent(*db, id, AccountEvent::ActivationMail, account.createdAt);
    transaction.commit();
    return id;
}

void SqliteServiceStore::deleteInactiveAccount(std::int64_t accountId)
{
    Lease db(*this);
    const std::lock_guard writing(m_writeMutex);
    // The test of activated is part of the DELETE, so an account activated in the meantime stays.
    // The foreign keys remove the account's codes, tokens, records, file rows and events along
    // with it.
    db->statement("DELETE FROM accounts WHERE id = ? AND activated = 0").bind(1, accountId).run();
}

// The test for a live code, the mail count and the replacement share one write transaction; two
// requests at the same moment therefore cannot both issue a code. The early returns come before
// any change.
CodeIssue SqliteServiceStore::issueActivationCode(std::int64_t accountId, const ActivationCode& code,
                                                  double now, int maxTries, int maxMails, double mailWindow)
{
    Lease db(*this);
    const std::lock_guard writing(m_writeMutex);
    SqliteTransaction transaction(*db, SqliteTransaction::Mode::Write);
    // A code counts as live under the same conditions that claimActivationTry uses, so a code
    // reported as StillLive can really be tried. The two must change together.
    auto& live = db->statement(
        "SELECT 1 FROM activation_codes WHERE account_id = ? AND expires_at > ? AND wrong_tries < ?");
    live.bind(1, accountId).bind(2, now).bind(3, static_cast<std::int64_t>(maxTries));
    const bool stillLive = live.step();
    live.reset();
    if (stillLive) {
        return CodeIssue::StillLive;
    }
    // With maxMails = 3, two counted mails allow another code and three do not.
    if (countEvents(*db, accountId, AccountEvent::ActivationMail, now - mailWindow) >= maxMails) {
        return CodeIssue::MailLimitReached;
    }
    // account_id is the primary key, so an account has at most one code. The replacement starts
    // again with 0 tries, while the daily count of tries in account_events goes on.
    db->statement(
          "INSERT INTO activation_codes (account_id, code_hash, expires_at, wrong_tries) VALUES (?, ?, ?, 0) "
          "ON CONFLICT (account_id) DO UPDATE SET code_hash = excluded.code_hash, "
          "expires_at = excluded.expires_at, wrong_tries = 0")
        .bind(1, accountId)
        .bind(2, code.codeHash)
        .bind(3, code.expiresAt)
        .run();
    addEvent(*db, accountId, AccountEvent::ActivationMail, now);
    transaction.commit();
    return CodeIssue::Issued;
}

void SqliteServiceStore::deleteActivationCode(std::int64_t accountId)
{
    Lease db(*this);
    const std::lock_guard writing(m_writeMutex);
    // Deleting a code that does not exist is not an error.
    db->statement("DELETE FROM activation_codes WHERE account_id = ?").bind(1, accountId).run();
}

// The try is counted before the caller compares the code with the returned hash. wrong_tries
// therefore grows with every claimed try, including one that turns out to be right.
ActivationTry SqliteServiceStore::claimActivationTry(std::int64_t accountId, double now, int maxTries,
                                                     int maxDailyTries)
{
    Lease db(*this);
    const std::lock_guard writing(m_writeMutex);
    // One write transaction: parallel guesses cannot share a try, nor pass the daily count together.
    SqliteTransaction transaction(*db, SqliteTransaction::Mode::Write);
    // This count belongs to the account, not to the code, so a newly issued code does not reset
    // it.
    if (countEvents(*db, accountId, AccountEvent::ActivationTry, now - 24 * 3600) >= maxDailyTries) {
        return ActivationTry{ActivationTry::Outcome::DailyLimitReached, {}};
    }
    // Test and increment are one statement. With maxTries = 5, a code at 4 goes to 5 and is
    // claimed; the next claim finds 5 < 5 false and gets no row.
    auto& claim =
        db->statement("UPDATE activation_codes SET wrong_tries = wrong_tries + 1 "
                      "WHERE account_id = ? AND expires_at > ? AND wrong_tries < ? RETURNING code_hash");
    claim.bind(1, accountId).bind(2, now).bind(3, static_cast<std::int64_t>(maxTries));
    if (!claim.step()) {
        return ActivationTry{ActivationTry::Outcome::NoLiveCode, {}};
    }
    // The hash is copied out before the statement moves on from its row.
    std::string hash = claim.text(0);
    // Finishes the UPDATE after its returned row. SQLite makes the change before it hands out that
    // row, so the increment is not repeated.
    claim.run();
    // Only claimed tries are counted for the day; a request without a live code adds nothing.
    addEvent(*db, accountId, AccountEvent::ActivationTry, now);
    transaction.commit();
    return ActivationTry{ActivationTry::Outcome::Claimed, std::move(hash)};
}

void SqliteServiceStore::activateAccount(std::int64_t accountId)
{
    Lease db(*this);
    const std::lock_guard writing(m_writeMutex);
    // Both changes are committed together, so an activated account never keeps a code that could
    // be claimed again.
    SqliteTransaction transaction(*db, SqliteTransaction::Mode::Write);
    db->statement("UPDATE accounts SET activated = 1 WHERE id = ?").bind(1, accountId).run();
    db->statement("DELETE FROM activation_codes WHERE account_id = ?").bind(1, accountId).run();
    transaction.commit();
}

// Adds the token first and then trims the account's list in the same transaction. With keep = 3,
// the two most recently used other tokens stay beside the new one. With keep at 1 or below, the
// LIMIT is 0 and only the new token remains; a negative LIMIT would mean no limit in SQLite, so
// the value is held at 0.
void SqliteServiceStore::addToken(std::int64_t accountId, const std::string& tokenHash, double now,
                                  double expiredBefore, int keep)
{
    Lease db(*this);
    const std::lock_guard writing(m_writeMutex);
    SqliteTransaction transaction(*db, SqliteTransaction::Mode::Write);
    db->statement("INSERT INTO tokens (token_hash, account_id, created_at, last_used_at) VALUES (?, ?, ?, ?)")
        .bind(1, tokenHash)
        .bind(2, accountId)
        .bind(3, now)
        .bind(4, now)
        .run();
    // A token last used exactly at expiredBefore stays, as in accountForToken and
    // purgeExpiredTokens.
    db->statement("DELETE FROM tokens WHERE account_id = ? AND last_used_at < ?")
        .bind(1, accountId)
        .bind(2, expiredBefore)
        .run();
    // The new token is named apart: among tokens of the same last use the order is not defined.
    db->statement(
          "DELETE FROM tokens WHERE account_id = ? AND token_hash <> ? AND token_hash NOT IN (SELECT "
          "token_hash FROM tokens WHERE account_id = ? AND token_hash <> ? ORDER BY last_used_at DESC, "
          "created_at DESC LIMIT ?)")
        .bind(1, accountId)
        .bind(2, tokenHash)
        .bind(3, accountId)
        .bind(4, tokenHash)
        .bind(5, static_cast<std::int64_t>(keep > 0 ? keep - 1 : 0))
        .run();
    transaction.commit();
}

std::optional<Account> SqliteServiceStore::accountForToken(const std::string& emailKey,
                                                           const std::string& tokenHash, double now,
                                                           double expiredBefore, double touchBefore)
{
    Lease db(*this);
    // Token and address must belong to the same account; a valid token with another address finds
    // no row.
    auto& query = db->statement(
        "SELECT a.id, a.email, a.password_hash, a.hint, a.user_guid, a.activated, a.revision, t.last_used_at "
        "FROM tokens t JOIN accounts a ON a.id = t.account_id WHERE t.token_hash = ? AND a.email_key = ?");
    query.bind(1, tokenHash).bind(2, emailKey);
    if (!query.step()) {
        return std::nullopt;
    }
    Account account = readAccount(query);
    const double lastUsed = query.real(7);
    // The read has to end before the UPDATE below. If it were still open, the write would have to
    // build on its old snapshot, and SQLite refuses that at once, without waiting, when another
    // connection has written since.
    query.reset();
    // An expired token is only refused here; its row goes with addToken or purgeExpiredTokens.
    if (lastUsed < expiredBefore) {
        return std::nullopt;
    }
    // Last use is written at most once per touch interval, so reads stay reads. Without room on the
    // disk the token still works; its last use is written another time.
    if (lastUsed < touchBefore) {
        const std::lock_guard writing(m_writeMutex);
        try {
            db->statement("UPDATE tokens SET last_used_at = ? WHERE token_hash = ?")
                .bind(1, now)
                .bind(2, tokenHash)
                .run();
        } catch (const StorageFull&) {
        }
    }
    return account;
}

int SqliteServiceStore::purgeExpiredTokens(double expiredBefore)
{
    Lease db(*this);
    const std::lock_guard writing(m_writeMutex);
    db->statement("DELETE FROM tokens WHERE last_used_at < ?").bind(1, expiredBefore).run();
    // Has to follow the DELETE directly on the same connection, since SQLite keeps the count of
    // the latest change only.
    return db->changes();
}

// Stores a batch as a whole: one transaction, one quota check at the end and one new revision. The
// result counts accepted writes, so one GUID sent twice with stamps 5 and 6 counts twice, and the
// later record stays.
int SqliteServiceStore::storeFolders(std::int64_t accountId, const std::vector<RecordUpload>& folders,
                                     std::uint64_t quota)
{
    Lease db(*this);
    const std::lock_guard writing(m_writeMutex);
    SqliteTransaction transaction(*db, SqliteTransaction::Mode::Write);
    // Read inside the transaction, so the comparison in checkQuota sees only the growth made by
    // this batch.
    const std::int64_t before = storedBytesOf(*db, accountId);
    int stored = 0;
    StampChange change;
    change.accountId = accountId;
    for (const RecordUpload& folder : folders) {
        // With a stored last_update of 100, an upload of 100 changes nothing and one of 101
        // replaces the record.
        db->statement("INSERT INTO folders (account_id, guid, last_update, record) VALUES (?, ?, ?, ?) "
                      "ON CONFLICT (account_id, guid) DO UPDATE SET last_update = excluded.last_update, "
                      "record = excluded.record WHERE excluded.last_update > folders.last_update")
            .bind(1, accountId)
            .bind(2, folder.guid)
            .bind(3, folder.lastUpdate)
            .bindUnowned(4, folder.body)
            .run();
        // An upsert whose WHERE fails reports 0 changes. Updates made by the stored_bytes triggers
        // are not included in this count.
        if (db->changes() > 0) {
            ++stored;
            change.folders.push_back(RecordStamp{folder.guid, folder.lastUpdate, {}});
        }
    }
    // Throws before the commit, so a batch over the quota leaves none of its folders behind.
    checkQuota(*db, accountId, before, quota);
    // One step for the whole batch, and none when every record was too old; the account's revision
    // then stays the same and cached listings remain usable. StampChange relies on steps of
    // exactly one.
    if (stored > 0) {
        change.revision = bumpRevision(*db, accountId);
    }
    transaction.commit();
    // Told only after the commit, so a listing never shows a change that was rolled back.
    if (stored > 0 && m_observer) {
        m_observer->stampsChanged(change);
    }
    return stored;
}

// Works like storeFolders, and in addition deletes the file rows that an accepted entry no longer
// keeps. The upsert changes an existing row in place; deleting and inserting it again would
// cascade to all of its file rows.
int SqliteServiceStore::storeItems(std::int64_t accountId, const std::vector<RecordUpload>& items,
                                   std::uint64_t quota, std::vector<DroppedFile>& dropped)
{
    Lease db(*this);
    const std::lock_guard writing(m_writeMutex);
    SqliteTransaction transaction(*db, SqliteTransaction::Mode::Write);
    const std::int64_t before = storedBytesOf(*db, accountId);
    int stored = 0;
    // Collected apart from `dropped`, so that the caller's list stays untouched when the batch
    // fails.
    std::vector<DroppedFile> removed;
    StampChange change;
    change.accountId = accountId;
    for (const RecordUpload& item : items) {
        db->statement("INSERT INTO items (account_id, guid, last_update, record) VALUES (?, ?, ?, ?) "
                      "ON CONFLICT (account_id, guid) DO UPDATE SET last_update = excluded.last_update, "
                      "record = excluded.record WHERE excluded.last_update > items.last_update")
            .bind(1, accountId)
            .bind(2, item.guid)
            .bind(3, item.lastUpdate)
            .bindUnowned(4, item.body)
            .run();
        // An entry that was too old must not drop files either: its flags describe an older state
        // than the stored one.
        if (db->changes() == 0) {
            continue;
        }
        ++stored;
        change.items.push_back(RecordStamp{item.guid, item.lastUpdate, {}});
        for (AttachmentKind kind : AttachmentKinds::all) {
            if (item.keepsAttachment[static_cast<std::size_t>(AttachmentKinds::index(kind))]) {
                continue;
            }
            // RETURNING shows whether a file was held at all, so the caller gets only files that
            // really lost their row.
            auto& drop =
                db->statement("DELETE FROM files WHERE account_id = ? AND guid = ? AND kind = ? RETURNING 1");
            drop.bind(1, accountId)
                .bind(2, item.guid)
                .bind(3, static_cast<std::int64_t>(AttachmentKinds::index(kind)));
            if (drop.step()) {
                removed.push_back(DroppedFile{item.guid, kind});
            }
            // Completes the DELETE, so that it is no longer active at the commit.
            drop.run();
        }
    }
    // Runs after the drops, which already lowered the sum: from 900 bytes, a record that grows by
    // 50 and a dropped file of 200 end at 750.
    checkQuota(*db, accountId, before, quota);
    if (stored > 0) {
        change.revision = bumpRevision(*db, accountId);
    }
    transaction.commit();
    if (stored > 0 && m_observer) {
        // Copied, not moved, because the list is needed once more for the caller.
        change.droppedFiles = removed;
        m_observer->stampsChanged(change);
    }
    // The files go only after the commit: a crash before it leaves them held and on disk.
    dropped.insert(dropped.end(), removed.begin(), removed.end());
    return stored;
}

Directory SqliteServiceStore::directory(std::int64_t accountId)
{
    Lease db(*this);
    // One read transaction for the three queries. Without it a write could fall between them, and
    // the listing would carry a revision that does not match its rows.
    SqliteTransaction snapshot(*db, SqliteTransaction::Mode::Read);
    Directory directory;
    auto& revision = db->statement("SELECT revision FROM accounts WHERE id = ?");
    revision.bind(1, accountId);
    // An unknown account gives revision 0 and empty lists, not an error.
    if (revision.step()) {
        directory.revision = revision.int64(0);
    }
    revision.reset();
    // Ordered by guid for a stable listing; the primary key (account_id, guid) already supplies
    // this order.
    auto& folders = db->statement("SELECT guid, last_update FROM folders WHERE account_id = ? ORDER BY guid");
    folders.bind(1, accountId);
    while (folders.step()) {
        directory.folders.push_back(RecordStamp{folders.text(0), folders.real(1), {}});
    }
    auto& items = db->statement("SELECT i.guid, i.last_update, " HELD_FILE_COLUMNS
                                " FROM items i WHERE i.account_id = ? ORDER BY i.guid");
    items.bind(1, accountId);
    while (items.step()) {
        // The file stamps follow guid and last_update, so they start at column 2.
        directory.items.push_back(RecordStamp{items.text(0), items.real(1), readFileStamps(items, 2)});
    }
    snapshot.commit();
    return directory;
}

// Gives the records in the order of the requested GUIDs. Unknown ones are left out, so the result
// can be shorter than the request and has to be matched by guid, not by position.
std::vector<StoredRecord> SqliteServiceStore::folders(std::int64_t accountId,
                                                      const std::vector<std::string>& guids)
{
    Lease db(*this);
    // All records come from one snapshot, even while an upload is being committed.
    SqliteTransaction snapshot(*db, SqliteTransaction::Mode::Read);
    std::vector<StoredRecord> records;
    for (const std::string& guid : guids) {
        auto& query = db->statement("SELECT record FROM folders WHERE account_id = ? AND guid = ?");
        query.bind(1, accountId).bind(2, guid);
        if (query.step()) {
            records.push_back(StoredRecord{guid, query.text(0), {}});
        }
        query.reset();
    }
    snapshot.commit();
    return records;
}

std::vector<StoredRecord> SqliteServiceStore::items(std::int64_t accountId,
                                                    const std::vector<std::string>& guids)
{
    Lease db(*this);
    SqliteTransaction snapshot(*db, SqliteTransaction::Mode::Read);
    std::vector<StoredRecord> records;
    for (const std::string& guid : guids) {
        // The record is the only column before the stamps, so these start at column 1.
        auto& query = db->statement("SELECT i.record, " HELD_FILE_COLUMNS
                                    " FROM items i WHERE i.account_id = ? AND i.guid = ?");
        query.bind(1, accountId).bind(2, guid);
        if (query.step()) {
            records.push_back(StoredRecord{guid, query.text(0), readFileStamps(query, 1)});
        }
        query.reset();
    }
    snapshot.commit();
    return records;
}

// Decides in one write transaction whether an uploaded file becomes the held one. Here only the
// row changes: it names the pending version, and finishFile later moves the bytes to the held
// name.
FileCommit SqliteServiceStore::commitFile(std::int64_t accountId, const std::string& guid,
                                          AttachmentKind kind, double stamp, std::uint64_t size,
                                          const std::string& version, std::uint64_t quota)
{
    Lease db(*this);
    const std::lock_guard writing(m_writeMutex);
    SqliteTransaction transaction(*db, SqliteTransaction::Mode::Write);
    // Tested first, because the foreign key would turn a file without an entry into a storage
    // error instead of a plain answer.
    auto& entry = db->statement("SELECT 1 FROM items WHERE account_id = ? AND guid = ?");
    entry.bind(1, accountId).bind(2, guid);
    const bool isEntry = entry.step();
    entry.reset();
    if (!isEntry) {
        return FileCommit::NotAnEntry;
    }
    const auto kindIndex = static_cast<std::int64_t>(AttachmentKinds::index(kind));
    auto& held = db->statement("SELECT stamp FROM files WHERE account_id = ? AND guid = ? AND kind = ?");
    held.bind(1, accountId).bind(2, guid).bind(3, kindIndex);
    // Only a strictly later held stamp wins. With 50 held, an upload stamped 50 replaces it and
    // one stamped 49 is refused.
    const bool newerHeld = held.step() && held.real(0) > stamp;
    held.reset();
    if (newerHeld) {
        return FileCommit::OlderThanHeld;
    }
    // The size of a replaced file is taken off by the trigger, so replacing 300 bytes by 200
    // counts as shrinking and passes even above the quota.
    const std::int64_t before = storedBytesOf(*db, accountId);
    db->statement(
          "INSERT INTO files (account_id, guid, kind, stamp, size, version) VALUES (?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (account_id, guid, kind) DO UPDATE SET stamp = excluded.stamp, "
          "size = excluded.size, version = excluded.version")
        .bind(1, accountId)
        .bind(2, guid)
        .bind(3, kindIndex)
        .bind(4, stamp)
        .bind(5, static_cast<std::int64_t>(size))
        .bind(6, version)
        .run();
    try {
        checkQuota(*db, accountId, before, quota);
    } catch (const QuotaExceeded&) {
        return FileCommit::OverQuota; // rolled back
    }
    StampChange change;
    change.accountId = accountId;
    // A stored file changes the listing through its stamp, so the revision grows here too.
    change.revision = bumpRevision(*db, accountId);
    change.files.push_back(StampChange::File{guid, kind, stamp});
    transaction.commit();
    if (m_observer) {
        m_observer->stampsChanged(change);
    }
    return FileCommit::Stored;
}

// Moves a committed upload to its held name. If promote throws, the commit is not reached and the
// row goes on naming the pending version. The revision stays as it is, because the listing shows
// only stamps and these do not change here.
bool SqliteServiceStore::finishFile(std::int64_t accountId, const std::string& guid, AttachmentKind kind,
                                    const std::string& version, const std::function<void()>& promote)
{
    Lease db(*this);
    const std::lock_guard writing(m_writeMutex);
    SqliteTransaction transaction(*db, SqliteTransaction::Mode::Write);
    const auto kindIndex = static_cast<std::int64_t>(AttachmentKinds::index(kind));
    auto& held =
        db->statement("SELECT 1 FROM files WHERE account_id = ? AND guid = ? AND kind = ? AND version = ?");
    held.bind(1, accountId).bind(2, guid).bind(3, kindIndex).bind(4, version);
    const bool current = held.step();
    held.reset();
    // A later commitFile has put its own version in the row, or the file was dropped; renaming now
    // would put outdated bytes under the held name.
    if (!current) {
        return false;
    }
    // Renamed while no other upload of this file can commit; a crash before the commit below leaves the
    // version named, and the held name already holds its bytes.
    promote();
    // The version need not be tested again, since the write lock has been held since the SELECT
    // above.
    db->statement("UPDATE files SET version = '' WHERE account_id = ? AND guid = ? AND kind = ?")
        .bind(1, accountId)
        .bind(2, guid)
        .bind(3, kindIndex)
        .run();
    transaction.commit();
    return true;
}

// Gives version, stamp and size from one row, so they belong to the same upload. An empty result
// means that no file of that kind is held.
std::optional<HeldFile> SqliteServiceStore::heldFile(std::int64_t accountId, const std::string& guid,
                                                     AttachmentKind kind)
{
    Lease db(*this);
    auto& query = db->statement(
        "SELECT version, stamp, size FROM files WHERE account_id = ? AND guid = ? AND kind = ?");
    query.bind(1, accountId).bind(2, guid).bind(3, static_cast<std::int64_t>(AttachmentKinds::index(kind)));
    std::optional<HeldFile> held;
    if (query.step()) {
        held = HeldFile{query.text(0), query.real(1), static_cast<std::uint64_t>(query.int64(2))};
    }
    query.reset();
    return held;
}

void SqliteServiceStore::observeStamps(StampObserver* observer)
{
    // Waits for a running write to finish with the old observer. The store does not own the
    // pointer, so the observer must stay alive until it has been replaced.
    const std::lock_guard writing(m_writeMutex);
    m_observer = observer;
}

std::uint64_t SqliteServiceStore::storedBytes(std::int64_t accountId)
{
    Lease db(*this);
    // Held at 0 before the cast, because a negative sum would become a huge unsigned number.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, storedBytesOf(*db, accountId)));
}

} // namespace kavira::service
