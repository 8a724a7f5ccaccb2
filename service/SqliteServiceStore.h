#pragma once

#include "ServiceStore.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kavira::service {

class SqliteConnection;

// The embedded store: one SQLite file in WAL mode, a small pool of connections lent to request threads
// (readers run in parallel, writers queue on SQLite's lock), the schema version in table schema_version
// and the migrations applied in order at start.
class SqliteServiceStore : public ServiceStore
{
public:
    explicit SqliteServiceStore(std::string path, std::size_t maxConnections = 16);
    ~SqliteServiceStore() override;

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

private:
    class Lease;
    friend class Lease;

    std::unique_ptr<SqliteConnection> acquire();
    void release(std::unique_ptr<SqliteConnection> connection);
    void migrate();

    std::string m_path;
    std::size_t m_maxConnections;
    std::size_t m_openConnections = 0;
    std::vector<std::unique_ptr<SqliteConnection>> m_idle;
    std::mutex m_mutex;
    std::condition_variable m_available;
    // Writers of this process take turns here rather than in SQLite's busy wait, which gives up after
    // its timeout while large uploads queue; other processes sharing the file still meet the timeout.
    std::mutex m_writeMutex;
    StampObserver* m_observer = nullptr; // set before serving; told under m_writeMutex
};

} // namespace kavira::service
