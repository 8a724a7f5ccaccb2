#pragma once

#include "AttachmentKind.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavira::service {

struct Account
{
    std::int64_t id = 0;
    std::string email;        // as first registered
    std::string passwordHash; // Argon2id, encoded with its salt and parameters
    std::string hint;
    std::string userGuid; // random; names the account's download folder
    bool activated = false;
    std::int64_t revision = 0; // grows with every change of the account's records or files
};

struct NewAccount
{
    std::string email;
    std::string emailKey; // the address in lower case: unique
    std::string passwordHash;
    std::string hint;
    std::string userGuid;
    double createdAt = 0;
};

struct ActivationCode
{
    std::string codeHash;
    double expiresAt = 0;
};

// One folder or entry of an upload. body is the record's JSON text as received.
struct RecordUpload
{
    std::string guid;
    double lastUpdate = 0;
    std::string body;
    std::array<bool, 3> keepsAttachment{}; // entries: flag > 0, by AttachmentKinds::index
};

using FileStamps = std::array<std::optional<double>, 3>; // stamp of each held file, by kind

struct StoredRecord
{
    std::string guid;
    std::string body;
    FileStamps files; // entries only
};

struct RecordStamp
{
    std::string guid;
    double lastUpdate = 0;
    FileStamps files; // entries only
};

// Everything "dataBase" lists, read in one snapshot.
struct Directory
{
    std::int64_t revision = 0;
    std::vector<RecordStamp> folders;
    std::vector<RecordStamp> items;
};

enum class FileCommit
{
    Stored,
    NotAnEntry,   // no entry with that GUID in the account
    OlderThanHeld // the held file of that kind has a later stamp; it stays
};

// Called inside the store's write transaction, so disk and database change together.
using FileRemover = std::function<void(const std::string& guid, AttachmentKind kind)>;
using FilePlacer = std::function<void()>;

// The service's persistent state. Request handlers see only this interface; SqliteServiceStore is the
// embedded implementation, and a shared database (PostgreSQL) for several instances implements the
// same operations. Every method is safe to call from many threads at once and throws
// std::runtime_error on a storage failure, leaving nothing half-written.
class ServiceStore
{
public:
    virtual ~ServiceStore() = default;

    // Accounts and activation
    virtual std::optional<Account> accountByEmailKey(const std::string& emailKey) = 0;
    virtual std::optional<Account> accountByUserGuid(const std::string& userGuid) = 0;
    // Creates the account with its first activation code; nothing when the address is taken.
    virtual std::optional<std::int64_t> createAccount(const NewAccount& account,
                                                      const ActivationCode& code) = 0;
    virtual void deleteInactiveAccount(std::int64_t accountId) = 0;
    virtual void replaceActivationCode(std::int64_t accountId, const ActivationCode& code) = 0;
    virtual void deleteActivationCode(std::int64_t accountId) = 0;
    virtual bool hasLiveActivationCode(std::int64_t accountId, double now, int maxTries) = 0;
    // Counts one try against the account's live code and gives its hash; nothing when there is no
    // code, it has expired, or maxTries tries were already made.
    virtual std::optional<std::string> claimActivationTry(std::int64_t accountId, double now,
                                                          int maxTries) = 0;
    virtual void activateAccount(std::int64_t accountId) = 0;

    // Sign-in tokens (stored as hashes only)
    // Adds a token, drops the account's tokens unused since expiredBefore and all but the newest keep.
    virtual void addToken(std::int64_t accountId, const std::string& tokenHash, double now,
                          double expiredBefore, int keep) = 0;
    // The account that owns the token, when the token is live and the account has that address;
    // touches the token's last use when it is older than touchBefore.
    virtual std::optional<Account> accountForToken(const std::string& emailKey, const std::string& tokenHash,
                                                   double now, double expiredBefore, double touchBefore) = 0;
    virtual int purgeExpiredTokens(double expiredBefore) = 0;

    // Records: a record replaces the stored one of the same GUID only when its lastUpdate is greater.
    // Both give the number of records stored.
    virtual int storeFolders(std::int64_t accountId, const std::vector<RecordUpload>& folders) = 0;
    // An accepted entry whose flag of a kind is 0 drops the held file of that kind (removeFile is called).
    virtual int storeItems(std::int64_t accountId, const std::vector<RecordUpload>& items,
                           const FileRemover& removeFile) = 0;
    virtual Directory directory(std::int64_t accountId) = 0;
    virtual std::vector<StoredRecord> folders(std::int64_t accountId,
                                              const std::vector<std::string>& guids) = 0;
    virtual std::vector<StoredRecord> items(std::int64_t accountId,
                                            const std::vector<std::string>& guids) = 0;

    // Attachment files: place() moves the received file into place inside the transaction.
    virtual FileCommit commitFile(std::int64_t accountId, const std::string& guid, AttachmentKind kind,
                                  double stamp, std::uint64_t size, const FilePlacer& place) = 0;
    virtual bool holdsFile(std::int64_t accountId, const std::string& guid, AttachmentKind kind) = 0;
};

} // namespace kavira::service
