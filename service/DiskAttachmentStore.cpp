#include "DiskAttachmentStore.h"

#include "CrashHook.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kavira::service {

DiskAttachmentStore::DiskAttachmentStore(ServiceStore& store, const FileStore& files)
    : m_store(store), m_files(files)
{}

FileCommit DiskAttachmentStore::store(const Account& account, const std::string& guid, AttachmentKind kind,
                                      double stamp, IncomingFile& file, std::uint64_t quota)
{
    // Beside the held file under a pending name first, then named in the database (from then on
    // downloads read the pending file), then renamed over the held name under the database's lock.
    const std::string version = FileStore::newVersion();
    const std::uint64_t size = file.size();
    m_files.placePending(file, account.userGuid, guid, kind, version);
    CrashHook::reached("attachment-placed");
    FileCommit result = FileCommit::NotAnEntry;
    try {
        result = m_store.commitFile(account.id, guid, kind, stamp, size, version, quota);
    } catch (...) {
        m_files.removePending(account.userGuid, guid, kind, version);
        throw;
    }
    if (result != FileCommit::Stored) {
        m_files.removePending(account.userGuid, guid, kind, version);
        return result;
    }
    CrashHook::reached("attachment-committed");
    const bool promoted = m_store.finishFile(account.id, guid, kind, version, [&] {
        m_files.promote(account.userGuid, guid, kind, version);
        CrashHook::reached("attachment-renamed");
    });
    if (!promoted) {
        // A later upload of the same file committed in between: this one is no longer held.
        m_files.removePending(account.userGuid, guid, kind, version);
    }
    return FileCommit::Stored;
}

std::optional<AttachmentStore::OpenedFile>
DiskAttachmentStore::open(const Account& account, const std::string& guid, AttachmentKind kind)
{
    const auto held = m_store.heldFile(account.id, guid, kind);
    if (!held) {
        return std::nullopt;
    }
    const int fd = m_files.openHeld(account.userGuid, guid, kind, held->version);
    struct stat info
    {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return std::nullopt;
    }
    return OpenedFile{fd, static_cast<std::uint64_t>(info.st_size), nullptr};
}

void DiskAttachmentStore::dropped(const Account& account, const std::vector<DroppedFile>& files)
{
    for (const DroppedFile& file : files) {
        m_files.remove(account.userGuid, file.guid, file.kind);
    }
}

std::size_t DiskAttachmentStore::recover()
{
    return m_files.recover(m_store);
}

} // namespace kavira::service
