#pragma once

#include "AttachmentKind.h"
#include "IncomingFile.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kavira::service {

// Attachment files on disk: files/<userGuid>/<entry GUID><suffix>. Names are built here from checked
// GUIDs only, never taken from a request as they stand.
class FileStore
{
public:
    FileStore(std::filesystem::path filesDir, std::filesystem::path incomingDir);

    std::unique_ptr<IncomingFile> receive() const;
    // Moves a complete upload into the account's folder (created on first use).
    void place(IncomingFile& file, const std::string& userGuid, const std::string& guid,
               AttachmentKind kind) const;
    void remove(const std::string& userGuid, const std::string& guid, AttachmentKind kind) const;
    std::filesystem::path pathOf(const std::string& userGuid, const std::string& guid,
                                 AttachmentKind kind) const;
    // Drops uploads left behind by a stopped service.
    void clearIncoming() const;

private:
    std::filesystem::path m_filesDir;
    std::filesystem::path m_incomingDir;
};

} // namespace kavira::service
