#pragma once

#include "AttachmentStore.h"
#include "FileStore.h"

namespace kavira::service {

// Attachment files on the service's own disk (FileStore), their stamps in the store. An upload is
// renamed beside the held file under a pending name, committed in the database, then renamed over the
// held name under the store's write lock: a crash between any two steps serves the old bytes under
// the old stamp or the new bytes under the new stamp.
class DiskAttachmentStore : public AttachmentStore
{
public:
    DiskAttachmentStore(ServiceStore& store, const FileStore& files);

    FileCommit store(const Account& account, const std::string& guid, AttachmentKind kind, double stamp,
                     IncomingFile& file, std::uint64_t quota) override;
    std::optional<OpenedFile> open(const Account& account, const std::string& guid,
                                   AttachmentKind kind) override;
    void dropped(const Account& account, const std::vector<DroppedFile>& files) override;
    std::size_t recover() override;

private:
    ServiceStore& m_store;
    const FileStore& m_files;
};

} // namespace kavira::service
