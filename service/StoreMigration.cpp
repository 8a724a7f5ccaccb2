/*
 * Copies a data folder's SQLite database and its attachment files into a PostgreSQL database
 * within one target transaction. Each table is hashed while it is copied, then read back and
 * hashed again, and the two counts and digests must agree. Attachments follow as numbered chunks
 * and are checked the same way, and last the stored byte totals of the accounts are compared. The
 * commit comes only after all these comparisons have passed, and a mismatch leaves by an exception
 * before it.
 */
#include "StoreMigration.h"

#include "DataDirectory.h"
#include "Digest.h"
#include "FileStore.h"
#include "PgConnection.h"
#include "PgTransaction.h"
#include "PostgresServiceStore.h"
#include "SecureRandom.h"
#include "SqliteConnection.h"
#include "SqliteServiceStore.h"

#include <charconv>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>
#include <vector>

namespace kavira::service {

namespace {
// A running SHA-256 over a sequence of values, each preceded by its length, so that no two different
// sequences run together into the same text.
class RunningDigest
{
public:
    // The context is already owned by m_context when the body runs, so it is freed even if the
    // constructor throws.
    RunningDigest() : m_context(EVP_MD_CTX_new(), &EVP_MD_CTX_free)
    {
        if (!m_context || EVP_DigestInit_ex(m_context.get(), Digest::sha256(), nullptr) != 1) {
            throw std::runtime_error("SHA-256 is not available");
        }
    }
    // Hashes "ab", "c" as "2:ab1:c" but "a", "bc" as "1:a2:bc", so moving a boundary between
    // values changes the digest.
    void add(std::string_view value)
    {
        const std::string length = std::to_string(value.size()) + ":";
        EVP_DigestUpdate(m_context.get(), length.data(), length.size());
        EVP_DigestUpdate(m_context.get(), value.data(), value.size());
    }
    // Takes no length prefix, so a file's digest depends on its bytes alone and not on how they
    // were cut into pieces: "ab" then "c" hashes like "abc".
    void addBytes(std::string_view bytes) { EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size()); }
    // Finishes the context, so it is called once, after the last add.
    std::string hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context.get(), digest, &length);
        return Digest::hex(digest, length);
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_context;
};

std::string exactText(double value)
{
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, error == std::errc() ? end : buffer);
}

// Selects how a column is read, bound and turned into text for the digest. copyTable and readBack
// must produce the same text for each type, or equal data would fail verification.
enum class Type
{
    Int,
    Real,
    Text,
    Bool,
};

struct Column
{
    const char* name;
    Type type;
};

// Describes one table for both databases. A column's position in the list is its result index on
// reading, and that position plus one is its parameter number on inserting. The names are pasted
// into SQL as they are, so they must be plain identifiers.
struct Table
{
    const char* name;
    std::vector<Column> columns;
    // The digest depends on row order, so both orderings must give the same sequence, with ties
    // possible only between rows whose listed values are equal.
    const char* sqliteOrder;
    const char* postgresOrder; // the same order: text compared by its bytes
};

// The tables in the order they are copied. account_events sorts by all its listed columns, so rows
// that tie are identical and may come in either order. tokens asks PostgreSQL for the "C"
// collation because SQLite by default compares text byte by byte. Attachments are not listed here,
// as run() copies them itself, and neither is accounts.stored_bytes, which is compared at the end
// instead.
const std::vector<Table>& tables()
{
    static const std::vector<Table> list = {
        {"accounts",
         {{"id", Type::Int},
          {"email", Type::Text},
          {"email_key", Type::Text},
          {"password_hash", Type::Text},
          {"hint", Type::Text},
          {"user_guid", Type::Text},
          {"activated", Type::Bool},
          {"created_at", Type::Real},
          {"revision", Type::Int}},
         "id",
         "id"},
        {"activation_codes",
         {{"account_id", Type::Int},
          {"code_hash", Type::Text},
          {"expires_at", Type::Real},
          {"wrong_tries", Type::Int}},
         "account_id",
         "account_id"},
        {"tokens",
         {{"token_hash", Type::Text},
          {"account_id", Type::Int},
          {"created_at", Type::Real},
          {"last_used_at", Type::Real}},
         "token_hash",
         "token_hash COLLATE \"C\""},
        {"account_events",
         {{"account_id", Type::Int}, {"kind", Type::Int}, {"at", Type::Real}},
         "account_id, kind, at",
         "account_id, kind, at"},
        {"folders",
         {{"account_id", Type::Int},
          {"guid", Type::Text},
          {"last_update", Type::Real},
          {"record", Type::Text}},
         "account_id, guid",
         "account_id, guid"},
        {"items",
         {{"account_id", Type::Int},
          {"guid", Type::Text},
          {"last_update", Type::Real},
          {"record", Type::Text}},
         "account_id, guid",
         "account_id, guid"},
    };
    return list;
}

// Used for the SELECT, the INSERT and the read-back alike, which keeps column positions the same
// in all three.
std::string columnList(const Table& table)
{
    std::string list;
    for (const Column& column : table.columns) {
        list += (list.empty() ? "" : ", ") + std::string(column.name);
    }
    return list;
}

// Copies one table row by row; gives the number of rows and the digest of their values as read.
std::pair<std::uint64_t, std::string> copyTable(SqliteConnection& source, PgConnection& target,
                                                const Table& table)
{
    // PostgreSQL parameters are numbered from 1: three columns give "$1, $2, $3".
    std::string placeholders;
    for (std::size_t i = 1; i <= table.columns.size(); ++i) {
        placeholders += (i > 1 ? ", $" : "$") + std::to_string(i);
    }
    const std::string select =
        "SELECT " + columnList(table) + " FROM " + table.name + " ORDER BY " + table.sqliteOrder;
    const std::string insert = "INSERT INTO " + std::string(table.name) + " (" + columnList(table) +
                               ") VALUES (" + placeholders + ")";
    auto& rows = source.statement(select.c_str());
    RunningDigest digest;
    std::uint64_t count = 0;
    while (rows.step()) {
        PgParams params;
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const int c = static_cast<int>(i);
            switch (table.columns[i].type) {
            case Type::Int:
                params.int64(rows.int64(c));
                digest.add(std::to_string(rows.int64(c)));
                break;
            case Type::Real:
                params.real(rows.real(c));
                digest.add(exactText(rows.real(c)));
                break;
            case Type::Text:
                params.text(rows.text(c));
                digest.add(rows.text(c));
                break;
            case Type::Bool:
                // SQLite holds the flag as an integer, where anything but 0 counts as true.
                // PostgreSQL is sent a word, while the digest takes "1" or "0", as in readBack.
                params.text(rows.int64(c) != 0 ? "true" : "false");
                digest.add(rows.int64(c) != 0 ? "1" : "0");
                break;
            }
        }
        target.exec(insert, params);
        ++count;
    }
    rows.reset();
    return {count, digest.hex()};
}

// The same count and digest, read back from the database.
std::pair<std::uint64_t, std::string> readBack(PgConnection& target, const Table& table)
{
    // Runs on the connection that did the inserts, so it sees their rows although they are not
    // committed yet.
    const PgResult rows = target.exec("SELECT " + columnList(table) + " FROM " + table.name + " ORDER BY " +
                                      table.postgresOrder);
    RunningDigest digest;
    for (int r = 0; r < rows.rows(); ++r) {
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const int c = static_cast<int>(i);
            switch (table.columns[i].type) {
            case Type::Int:
                digest.add(std::to_string(rows.int64(r, c)));
                break;
            case Type::Real:
                digest.add(exactText(rows.real(r, c)));
                break;
            case Type::Text:
                digest.add(rows.text(r, c));
                break;
            case Type::Bool:
                digest.add(rows.boolean(r, c) ? "1" : "0");
                break;
            }
        }
    }
    return {static_cast<std::uint64_t>(rows.rows()), digest.hex()};
}

// Compares the counts first, so that missing or extra rows are reported with numbers; the digests
// then catch changed values. The copied side comes first, the stored side second.
void verify(const std::string& what, const std::pair<std::uint64_t, std::string>& copied,
            const std::pair<std::uint64_t, std::string>& stored)
{
    if (copied.first != stored.first) {
        throw MigrationError(what + ": " + std::to_string(copied.first) + " copied but " +
                             std::to_string(stored.first) + " in the database; nothing was committed");
    }
    if (copied.second != stored.second) {
        throw MigrationError(what +
                             ": the values in the database differ from the folder's; nothing was committed");
    }
}
} // namespace

// Needs a target without accounts. The order matters: schemas first, then the tables, then the
// attachments, which need the account list, and then the comparisons that guard the commit.
StoreMigration::Summary StoreMigration::run(const std::filesystem::path& dataDirPath,
                                            const std::string& databaseUrl)
{
    const DataDirectory dataDir(dataDirPath);
    // Checked before the target is touched, so a wrong folder changes nothing there.
    if (!std::filesystem::is_regular_file(dataDir.databasePath())) {
        throw MigrationError("no service database in " + dataDirPath.string() + " (kavira.db is missing)");
    }
    // Both schemas brought to this program's version first (refused when newer).
    SqliteServiceStore(dataDir.databasePath().string(), 1);
    // Both stores are temporaries, destroyed at the end of their statements, before the
    // connections used for copying are opened.
    PostgresServiceStore(databaseUrl, 1);

    SqliteConnection source(dataDir.databasePath().string());
    // A plain BEGIN is deferred in SQLite: the snapshot starts with the first SELECT, and the
    // later queries on files and stored_bytes read from that same one.
    source.exec("BEGIN"); // one snapshot of the folder's database
    PgConnection target(databaseUrl);
    PgTransaction transaction(target, PgTransaction::Mode::Write);
    // Only accounts are counted: a target with none is taken as empty.
    const std::int64_t held = target.exec("SELECT count(*) FROM accounts").int64(0, 0);
    if (held > 0) {
        throw MigrationError("the database already holds " + std::to_string(held) +
                             " accounts; migrate only into an empty database");
    }

    Summary summary;
    for (const Table& table : tables()) {
        const auto copied = copyTable(source, target, table);
        // Each table is checked right after its copy, so an error names the table it concerns.
        verify(std::string("table ") + table.name, copied, readBack(target, table));
        // Maps table names to the summary's counters. The other tables are copied and verified
        // too, but are not reported.
        const std::map<std::string, std::uint64_t*> counted = {{"accounts", &summary.accounts},
                                                               {"tokens", &summary.tokens},
                                                               {"folders", &summary.folders},
                                                               {"items", &summary.items}};
        if (const auto it = counted.find(table.name); it != counted.end()) {
            *it->second = copied.first;
        }
    }
    // The rows were inserted with their own ids, which does not advance the sequence. With false
    // as third argument, the next id is exactly the value given: 42 after a highest id of 41, or 1
    // when there are no accounts.
    target.script("SELECT setval(pg_get_serial_sequence('accounts', 'id'), coalesce(max(id), 0) + 1, false) "
                  "FROM accounts");

    // Attachment files: the bytes of each held file, read from the folder and written as pieces.
    std::map<std::int64_t, std::string> userGuids;
    // Attachments are opened by the user's GUID, while the files rows name only the account id, so
    // this map joins the two.
    const PgResult accounts = target.exec("SELECT id, user_guid FROM accounts");
    for (int r = 0; r < accounts.rows(); ++r) {
        userGuids[accounts.int64(r, 0)] = accounts.text(r, 1);
    }
    const FileStore files(dataDir.filesDir(), dataDir.incomingDir());
    auto& fileRows = source.statement(
        "SELECT account_id, guid, kind, stamp, size, version FROM files ORDER BY account_id, guid, kind");
    RunningDigest copiedFiles;
    // One buffer serves all files; its size is the most a single chunk row can hold.
    std::string piece(PostgresServiceStore::FileChunkBytes, '\0');
    while (fileRows.step()) {
        const std::int64_t accountId = fileRows.int64(0);
        const std::string guid = fileRows.text(1);
        const std::int64_t kindIndex = fileRows.int64(2);
        const double stamp = fileRows.real(3);
        const auto size = static_cast<std::uint64_t>(fileRows.int64(4));
        // The kind is used as an array index below, so it must be in range. The account must be
        // known, because operator[] on the map would otherwise add an empty GUID.
        if (kindIndex < 0 || kindIndex >= static_cast<std::int64_t>(AttachmentKinds::all.size()) ||
            !userGuids.count(accountId)) {
            throw MigrationError("the folder's database names an attachment it cannot hold (" + guid + ")");
        }
        const AttachmentKind kind = AttachmentKinds::all[static_cast<std::size_t>(kindIndex)];
        // Column 5 is the folder's own version of the file, needed to find it on disk; it is not
        // carried over.
        const int fd = files.openHeld(userGuids[accountId], guid, kind, fileRows.text(5));
        if (fd < 0) {
            throw MigrationError("the attachment file of entry " + guid + " is missing from " +
                                 dataDir.filesDir().string());
        }
        // A fresh version for the target, written to the chunks and to the files row alike; the
        // read-back uses it to find a file's chunks.
        const std::string version = SecureRandom::hex(8);
        std::uint64_t read = 0;
        RunningDigest bytes;
        // Chunks are numbered from 0 without gaps, since the read-back stops at the first number
        // it does not find. An empty file gets no chunk at all, and both sides then hash zero
        // bytes.
        for (std::int64_t seq = 0;; ++seq) {
            // A read may return fewer bytes than asked for, so each row holds just what arrived,
            // and only a result of 0 ends the file.
            const ssize_t n = ::read(fd, piece.data(), piece.size());
            if (n < 0) {
                ::close(fd);
                throw MigrationError("cannot read the attachment file of entry " + guid);
            }
            if (n == 0) {
                break;
            }
            const std::string_view data(piece.data(), static_cast<std::size_t>(n));
            bytes.addBytes(data);
            target.exec(
                "INSERT INTO file_chunks (account_id, guid, kind, version, seq, data) "
                "VALUES ($1, $2, $3, $4, $5, $6)",
                PgParams().int64(accountId).text(guid).int64(kindIndex).text(version).int64(seq).bytes(data));
            read += static_cast<std::uint64_t>(n);
        }
        ::close(fd);
        // A file shorter or longer than its recorded size stops the migration, so the size stored
        // below is the number of bytes really copied.
        if (read != size) {
            throw MigrationError("the attachment file of entry " + guid + " holds " + std::to_string(read) +
                                 " bytes where the folder's database records " + std::to_string(size));
        }
        target.exec("INSERT INTO files (account_id, guid, kind, stamp, size, version) VALUES ($1, $2, $3, "
                    "$4, $5, $6)",
                    PgParams()
                        .int64(accountId)
                        .text(guid)
                        .int64(kindIndex)
                        .real(stamp)
                        .int64(static_cast<std::int64_t>(size))
                        .text(version));
        // Five values stand for each file, with its contents reduced to their own digest. The
        // read-back must add the same five in the same order.
        copiedFiles.add(std::to_string(accountId));
        copiedFiles.add(guid);
        copiedFiles.add(std::to_string(kindIndex));
        copiedFiles.add(exactText(stamp));
        copiedFiles.add(bytes.hex());
        ++summary.files;
        summary.fileBytes += size;
    }
    fileRows.reset();

    // The files read back piece by piece, hashed the same way.
    RunningDigest storedFiles;
    // Names the same sort columns as the folder's query, because the combined digest depends on
    // the order of the files.
    const PgResult stored = target.exec(
        "SELECT account_id, guid, kind, stamp, version FROM files ORDER BY account_id, guid, kind");
    for (int r = 0; r < stored.rows(); ++r) {
        RunningDigest bytes;
        for (std::int64_t seq = 0;; ++seq) {
            // Fetches one chunk per query, so a large attachment is never held whole in memory.
            const PgResult data = target.exec("SELECT data FROM file_chunks WHERE account_id = $1 AND guid = "
                                              "$2 AND kind = $3 AND version = $4 AND seq = $5",
                                              PgParams()
                                                  .int64(stored.int64(r, 0))
                                                  .text(stored.text(r, 1))
                                                  .int64(stored.int64(r, 2))
                                                  .text(stored.text(r, 4))
                                                  .int64(seq),
                                              true);
            // The first missing number is the end of the file. A chunk lost in the middle would
            // cut the contents short here and change the digest.
            if (data.rows() == 0) {
                break;
            }
            bytes.addBytes(data.bytes(0, 0));
        }
        storedFiles.add(std::to_string(stored.int64(r, 0)));
        storedFiles.add(stored.text(r, 1));
        storedFiles.add(std::to_string(stored.int64(r, 2)));
        storedFiles.add(exactText(stored.real(r, 3)));
        storedFiles.add(bytes.hex());
    }
    verify("attachment files", {summary.files, copiedFiles.hex()},
           {static_cast<std::uint64_t>(stored.rows()), storedFiles.hex()});

    // The stored bytes the triggers counted must match the folder's own count.
    verify(
        "stored bytes per account",
        [&] {
            // Each account is hashed as one text such as "7=2048", id and byte count. As
            // stored_bytes was not among the copied columns, the target's figure is its own and
            // not an echo of the folder's.
            auto& query = source.statement("SELECT id, stored_bytes FROM accounts ORDER BY id");
            RunningDigest digest;
            std::uint64_t n = 0;
            while (query.step()) {
                digest.add(std::to_string(query.int64(0)) + "=" + std::to_string(query.int64(1)));
                ++n;
            }
            query.reset();
            return std::pair{n, digest.hex()};
        }(),
        [&] {
            const PgResult rows = target.exec("SELECT id, stored_bytes FROM accounts ORDER BY id");
            RunningDigest digest;
            for (int r = 0; r < rows.rows(); ++r) {
                digest.add(std::to_string(rows.int64(r, 0)) + "=" + std::to_string(rows.int64(r, 1)));
            }
            return std::pair{static_cast<std::uint64_t>(rows.rows()), digest.hex()};
        }());
    // The target is committed first; the COMMIT on the source then merely ends its read snapshot,
    // as nothing was written through that connection.
    transaction.commit();
    source.exec("COMMIT");
    return summary;
}

} // namespace kavira::service
