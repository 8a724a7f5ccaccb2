#pragma once

#include "ServiceStore.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kavira::service {

class PgConnection;

// The shared store: one PostgreSQL database that several service instances use at once. A pool of
// libpq connections is lent to request threads; the schema version lies in table schema_version and
// the migrations run in order at start, under an advisory lock so instances starting together migrate
// once. Every change of an account's records, files or activation state locks the account's row
// first (SELECT ... FOR UPDATE), so changes to one account from any instance take turns while other
// accounts proceed; a record replaces the stored one only when the upsert's condition on lastUpdate
// holds against the row as it is at that moment, so an older upload never wins a race.
class PostgresServiceStore : public ServiceStore
{
public:
    explicit PostgresServiceStore(std::string url, std::size_t maxConnections = 16);
    ~PostgresServiceStore() override;

    int schemaVersion();
    static int latestSchemaVersion();

    void ping() override;
    std::optional<Account> accountByEmailKey(const std::string& emailKey) override;
    std::optional<Account> accountByUserGuid(const std::string& userGuid) override;
    std::optional<std::int64_t> createAccount(const NewAccount& account, const ActivationCode& code) override;
    void deleteInactiveAccount(std::int64_t accountId) override;
    CodeIssue issueActivationCode(std::int64_t accountId, const ActivationCode& code, double now,
                                  int maxTries, int maxMails, double mailWindow) override;
    void deleteActivationCode(std::int64_t accountId) override;
    ActivationTry claimActivationTry(std::int64_t accountId, double now, int maxTries,
                                     int maxDailyTries) override;
    void activateAccount(std::int64_t accountId) override;

    void addToken(std::int64_t accountId, const std::string& tokenHash, double now, double expiredBefore,
                  int keep) override;
    std::optional<Account> accountForToken(const std::string& emailKey, const std::string& tokenHash,
                                           double now, double expiredBefore, double touchBefore) override;
    int purgeExpiredTokens(double expiredBefore) override;

    int storeFolders(std::int64_t accountId, const std::vector<RecordUpload>& folders,
                     std::uint64_t quota) override;
    int storeItems(std::int64_t accountId, const std::vector<RecordUpload>& items, std::uint64_t quota,
                   std::vector<DroppedFile>& dropped) override;
    Directory directory(std::int64_t accountId) override;
    std::vector<StoredRecord> folders(std::int64_t accountId, const std::vector<std::string>& guids) override;
    std::vector<StoredRecord> items(std::int64_t accountId, const std::vector<std::string>& guids) override;

    FileCommit commitFile(std::int64_t accountId, const std::string& guid, AttachmentKind kind, double stamp,
                          std::uint64_t size, const std::string& version, std::uint64_t quota) override;
    bool finishFile(std::int64_t accountId, const std::string& guid, AttachmentKind kind,
                    const std::string& version, const std::function<void()>& promote) override;
    std::optional<HeldFile> heldFile(std::int64_t accountId, const std::string& guid,
                                     AttachmentKind kind) override;
    std::uint64_t storedBytes(std::int64_t accountId) override;
    void observeStamps(StampObserver* observer) override;

    // Attachment bytes in the database, in pieces of FileChunkBytes. storeFile reads the upload
    // through `read` (offset, buffer, size → bytes read) into pieces under a fresh version, then, in the
    // same transaction and under the account's lock, makes them the held file and drops the pieces of
    // the one it replaces; a refusal or a failure rolls everything back.
    static constexpr std::size_t FileChunkBytes = 1024 * 1024;
    using FileReader = std::function<std::size_t(std::uint64_t, char*, std::size_t)>;
    FileCommit storeFile(std::int64_t accountId, const std::string& guid, AttachmentKind kind, double stamp,
                         std::uint64_t size, const FileReader& read, std::uint64_t quota);
    // Gives the held file's pieces to `sink` in order, all from one snapshot, and its size; nothing when
    // no file is held. Throws, before the first piece, when the pieces do not add up to that size.
    std::optional<std::uint64_t> readFile(std::int64_t accountId, const std::string& guid,
                                          AttachmentKind kind,
                                          const std::function<void(std::string_view)>& sink);

    // Sliding-window attempt counts shared by every instance (SharedRateLimiter). In one transaction
    // under a lock per key: unless one of the keys already has `limit` attempts after now - window,
    // counts one attempt against each key and gives the ids that take it back.
    std::optional<std::vector<std::int64_t>> claimAttempt(const std::string& scope,
                                                          const std::vector<std::string>& keys,
                                                          std::size_t limit, double window, double now);
    void releaseAttempt(const std::vector<std::int64_t>& ids);
    void resetAttempts(const std::string& scope, const std::string& key);
    // Drops attempts that no window looks at any more.
    void purgeAttempts(const std::string& scope, double before);

private:
    class Lease;
    friend class Lease;

    std::unique_ptr<PgConnection> acquire();
    void release(std::unique_ptr<PgConnection> connection);
    // Runs work on a lent connection; runs it again (a few times) when another transaction got in its
    // way (a deadlock or serialization failure), which rolled it back whole.
    template <typename Work> auto withConnection(Work&& work);
    void migrate();
    void tell(const StampChange& change);

    std::string m_url;
    std::size_t m_maxConnections;
    std::size_t m_openConnections = 0;
    std::vector<std::unique_ptr<PgConnection>> m_idle;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::atomic<StampObserver*> m_observer{nullptr};
};

} // namespace kavira::service
