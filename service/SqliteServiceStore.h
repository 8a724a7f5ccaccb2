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

    std::optional<Account> accountByEmailKey(const std::string& emailKey) override;
    std::optional<Account> accountByUserGuid(const std::string& userGuid) override;
    std::optional<std::int64_t> createAccount(const NewAccount& account, const ActivationCode& code) override;
    void deleteInactiveAccount(std::int64_t accountId) override;
    void replaceActivationCode(std::int64_t accountId, const ActivationCode& code) override;
    void deleteActivationCode(std::int64_t accountId) override;
    bool hasLiveActivationCode(std::int64_t accountId, double now, int maxTries) override;
    std::optional<std::string> claimActivationTry(std::int64_t accountId, double now, int maxTries) override;
    void activateAccount(std::int64_t accountId) override;

    void addToken(std::int64_t accountId, const std::string& tokenHash, double now, double expiredBefore,
                  int keep) override;
    std::optional<Account> accountForToken(const std::string& emailKey, const std::string& tokenHash,
                                           double now, double expiredBefore, double touchBefore) override;
    int purgeExpiredTokens(double expiredBefore) override;

    int storeFolders(std::int64_t accountId, const std::vector<RecordUpload>& folders) override;
    int storeItems(std::int64_t accountId, const std::vector<RecordUpload>& items,
                   const FileRemover& removeFile) override;
    Directory directory(std::int64_t accountId) override;
    std::vector<StoredRecord> folders(std::int64_t accountId, const std::vector<std::string>& guids) override;
    std::vector<StoredRecord> items(std::int64_t accountId, const std::vector<std::string>& guids) override;

    FileCommit commitFile(std::int64_t accountId, const std::string& guid, AttachmentKind kind, double stamp,
                          std::uint64_t size, const FilePlacer& place) override;
    bool holdsFile(std::int64_t accountId, const std::string& guid, AttachmentKind kind) override;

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
};

} // namespace kavira::service
