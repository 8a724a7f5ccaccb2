#pragma once

#include "AttachmentStore.h"
#include "FileStore.h"

#include <filesystem>

namespace kavira::service {

class PostgresServiceStore;

// Attachment files in the shared database, in pieces (PostgresServiceStore::storeFile), so that every
// instance serves every file without a shared file system. An upload's pieces and the row that makes
// them the held file are written in one transaction: until it commits the old file is served whole,
// after it the new one. A download reads the pieces of one snapshot and is served only when they add up
// to the stored size: a file of one piece from memory, a larger one from an unnamed temporary file
// (one piece in memory at a time), or from memory when this instance's disk has no room for that file,
// so downloads keep working on a full disk.
class DatabaseAttachmentStore : public AttachmentStore
{
public:
    DatabaseAttachmentStore(PostgresServiceStore& store, const FileStore& files,
                            std::filesystem::path scratchDir);

    FileCommit store(const Account& account, const std::string& guid, AttachmentKind kind, double stamp,
                     IncomingFile& file, std::uint64_t quota) override;
    std::optional<OpenedFile> open(const Account& account, const std::string& guid,
                                   AttachmentKind kind) override;
    void dropped(const Account& account, const std::vector<DroppedFile>& files) override;
    std::size_t recover() override;

private:
    PostgresServiceStore& m_store;
    const FileStore& m_files;
    std::filesystem::path m_scratchDir;
};

} // namespace kavira::service
