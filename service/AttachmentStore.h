#pragma once

#include "AttachmentKind.h"
#include "IncomingFile.h"
#include "ServiceStore.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavira::service {

// Where attachment files are kept once an upload has been received whole (into an IncomingFile):
// files on the service's disk beside the embedded store (DiskAttachmentStore), or pieces in the shared
// database, so that any instance serves any file without a shared file system
// (DatabaseAttachmentStore). Either way a download gives the bytes of one acknowledged upload whole,
// never a mixture or a truncated file.
class AttachmentStore
{
public:
    // The held file's bytes: open for reading from its start (fd), or in memory (bytes).
    struct OpenedFile
    {
        int fd = -1;
        std::uint64_t size = 0;
        std::shared_ptr<const std::string> bytes;
    };

    virtual ~AttachmentStore() = default;

    // Makes the upload the entry's file of that kind, unless the entry is unknown, a newer file is held,
    // or the account's quota would be exceeded.
    virtual FileCommit store(const Account& account, const std::string& guid, AttachmentKind kind,
                             double stamp, IncomingFile& file, std::uint64_t quota) = 0;
    // Nothing when the account holds no such file.
    virtual std::optional<OpenedFile> open(const Account& account, const std::string& guid,
                                           AttachmentKind kind) = 0;
    // After the commit of entries that dropped their files (ServiceStore::storeItems).
    virtual void dropped(const Account& account, const std::vector<DroppedFile>& files) = 0;
    // At start: finishes or removes what an interrupted upload left. Gives the number of files handled.
    virtual std::size_t recover() = 0;
};

} // namespace kavira::service
