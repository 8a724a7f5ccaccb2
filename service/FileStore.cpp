#include "FileStore.h"

#include "ServiceLog.h"

#include <stdexcept>

namespace kavira::service {

namespace fs = std::filesystem;

FileStore::FileStore(fs::path filesDir, fs::path incomingDir)
    : m_filesDir(std::move(filesDir)), m_incomingDir(std::move(incomingDir))
{}

std::unique_ptr<IncomingFile> FileStore::receive() const
{
    return std::make_unique<IncomingFile>(m_incomingDir);
}

fs::path FileStore::pathOf(const std::string& userGuid, const std::string& guid, AttachmentKind kind) const
{
    if (!AttachmentKinds::isValidGuid(userGuid) || !AttachmentKinds::isValidGuid(guid)) {
        throw std::invalid_argument("attachment path from an unchecked name");
    }
    return m_filesDir / userGuid / (guid + std::string(AttachmentKinds::fileSuffix(kind)));
}

void FileStore::place(IncomingFile& file, const std::string& userGuid, const std::string& guid,
                      AttachmentKind kind) const
{
    const fs::path target = pathOf(userGuid, guid, kind);
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) {
        throw std::runtime_error("cannot create the attachment folder: " + error.message());
    }
    file.moveTo(target);
}

void FileStore::remove(const std::string& userGuid, const std::string& guid, AttachmentKind kind) const
{
    std::error_code error;
    fs::remove(pathOf(userGuid, guid, kind), error);
    if (error) {
        ServiceLog::warning("could not delete an attachment file: " + error.message());
    }
}

void FileStore::clearIncoming() const
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(m_incomingDir, error)) {
        fs::remove(entry.path(), error);
    }
}

} // namespace kavira::service
