#pragma once

#include "AttachmentKind.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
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

// The attachment file an entry holds of one kind. While version is not empty, its bytes are still in
// the pending file of that version (FileStore).
struct HeldFile
{
    std::string version;
    double stamp = 0;
    std::uint64_t size = 0;
};

// A held file that an accepted entry no longer keeps; deleted from disk once the change is committed.
struct DroppedFile
{
    std::string guid;
    AttachmentKind kind = AttachmentKind::Image;
};

// What one committed write did to an account's "dataBase" listing, for a cached listing to follow.
struct StampChange
{
    struct File
    {
        std::string guid;
        AttachmentKind kind = AttachmentKind::Image;
        double stamp = 0;
    };

    std::int64_t accountId = 0;
    std::int64_t revision = 0;        // the account's revision after the write; it was revision - 1 before
    std::vector<RecordStamp> folders; // stored (guid, lastUpdate)
    std::vector<RecordStamp> items;   // stored (guid, lastUpdate); their held files stay unless dropped
    std::vector<DroppedFile> droppedFiles;
    std::vector<File> files; // held from now on with this stamp
};

// Told of every write a store commits, in the order of the commits.
class StampObserver
{
public:
    virtual ~StampObserver() = default;
    // Must not throw; called while the store still holds its write lock.
    virtual void stampsChanged(const StampChange& change) noexcept = 0;
};

enum class FileCommit
{
    Stored,
    NotAnEntry,    // no entry with that GUID in the account
    OlderThanHeld, // the held file of that kind has a later stamp; it stays
    OverQuota,     // the account's storage would exceed its quota
};

enum class CodeIssue
{
    Issued,           // a new code replaced one that could no longer be used
    StillLive,        // the last code can still be used: nothing changed
    MailLimitReached, // no new code: too many activation mails for this account lately
};

struct ActivationTry
{
    enum class Outcome
    {
        Claimed,          // one try counted; codeHash is the live code's hash
        NoLiveCode,       // no code, expired, or its tries used up
        DailyLimitReached // too many tries for this account within a day
    };
    Outcome outcome = Outcome::NoLiveCode;
    std::string codeHash;
};

// A change would take the account past its storage quota; nothing was stored.
class QuotaExceeded : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The service's persistent state. Request handlers see only this interface; SqliteServiceStore is the
// embedded implementation, and a shared database (PostgreSQL) for several instances implements the
// same operations. Every method is safe to call from many threads at once and throws
// std::runtime_error on a storage failure, leaving nothing half-written.
class ServiceStore
{
public:
    virtual ~ServiceStore() = default;

    // Throws when the database does not answer a trivial query (the health check).
    virtual void ping() = 0;

    // Accounts and activation
    virtual std::optional<Account> accountByEmailKey(const std::string& emailKey) = 0;
    virtual std::optional<Account> accountByUserGuid(const std::string& userGuid) = 0;
    // Creates the account with its first activation code (whose mail counts as the account's first);
    // nothing when the address is taken.
    virtual std::optional<std::int64_t> createAccount(const NewAccount& account,
                                                      const ActivationCode& code) = 0;
    virtual void deleteInactiveAccount(std::int64_t accountId) = 0;
    // In one step: keeps a code that can still be used (not expired, fewer than maxTries tries);
    // otherwise replaces it by `code` and counts one activation mail, unless maxMails were counted
    // within the last mailWindow seconds.
    virtual CodeIssue issueActivationCode(std::int64_t accountId, const ActivationCode& code, double now,
                                          int maxTries, int maxMails, double mailWindow) = 0;
    virtual void deleteActivationCode(std::int64_t accountId) = 0;
    // In one step: counts one try against the account's live code and gives its hash, unless the code
    // has had maxTries tries or the account maxDailyTries within the last 24 hours.
    virtual ActivationTry claimActivationTry(std::int64_t accountId, double now, int maxTries,
                                             int maxDailyTries) = 0;
    virtual void activateAccount(std::int64_t accountId) = 0;

    // Sign-in tokens (stored as hashes only)
    // Adds a token, drops the account's tokens unused since expiredBefore and, beyond keep, the least
    // recently used ones; the added token is always kept.
    virtual void addToken(std::int64_t accountId, const std::string& tokenHash, double now,
                          double expiredBefore, int keep) = 0;
    // The account that owns the token, when the token is live and the account has that address;
    // touches the token's last use when it is older than touchBefore.
    virtual std::optional<Account> accountForToken(const std::string& emailKey, const std::string& tokenHash,
                                                   double now, double expiredBefore, double touchBefore) = 0;
    virtual int purgeExpiredTokens(double expiredBefore) = 0;

    // Records: a record replaces the stored one of the same GUID only when its lastUpdate is greater.
    // Both give the number of records stored, and throw QuotaExceeded (storing nothing) when the
    // account's stored bytes would grow past quota.
    virtual int storeFolders(std::int64_t accountId, const std::vector<RecordUpload>& folders,
                             std::uint64_t quota) = 0;
    // An accepted entry whose flag of a kind is 0 drops the held file of that kind; the files dropped
    // are added to `dropped` for deletion after the commit.
    virtual int storeItems(std::int64_t accountId, const std::vector<RecordUpload>& items,
                           std::uint64_t quota, std::vector<DroppedFile>& dropped) = 0;
    virtual Directory directory(std::int64_t accountId) = 0;
    virtual std::vector<StoredRecord> folders(std::int64_t accountId,
                                              const std::vector<std::string>& guids) = 0;
    virtual std::vector<StoredRecord> items(std::int64_t accountId,
                                            const std::vector<std::string>& guids) = 0;

    // Attachment files: makes the pending file of `version` the held file of that entry and kind, unless
    // the entry is unknown, a newer file is held, or the quota would be exceeded.
    virtual FileCommit commitFile(std::int64_t accountId, const std::string& guid, AttachmentKind kind,
                                  double stamp, std::uint64_t size, const std::string& version,
                                  std::uint64_t quota) = 0;
    // Under the write lock: when the held file still has that version, calls promote (the rename over the
    // held name) and clears the version; false (nothing called) when a later upload took its place.
    virtual bool finishFile(std::int64_t accountId, const std::string& guid, AttachmentKind kind,
                            const std::string& version, const std::function<void()>& promote) = 0;
    virtual std::optional<HeldFile> heldFile(std::int64_t accountId, const std::string& guid,
                                             AttachmentKind kind) = 0;
    // Bytes of records and files the account holds.
    virtual std::uint64_t storedBytes(std::int64_t accountId) = 0;

    // A store may tell observer of each write it commits (StampChange), before any later write of this
    // process commits. One that does not, or a write by another process, costs only speed: a cached
    // listing serves a request only while the store shows the revision it was made for.
    virtual void observeStamps(StampObserver* observer) { (void)observer; }
};

} // namespace kavira::service
