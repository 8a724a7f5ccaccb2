#pragma once

#include "AttachmentKind.h"
#include "IncomingFile.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavira::service {

class ServiceStore;

// Attachment files on disk: files/<userGuid>/<entry GUID><suffix> holds an entry's file of one kind.
// A new upload first lies beside it under a pending name (the same name plus "~" and the upload's
// version) while the database commit makes its stamp the held one; then, under the database's write
// lock, it is renamed over the held name and its version is cleared (ServiceStore::finishFile). So a
// crash at any point serves the old bytes under the old stamp or the new bytes under the new stamp:
// openHeld() reads the pending file while the database still names its version. recover() finishes or
// removes what a crash left over. Names are built here from checked GUIDs only.
class FileStore
{
public:
    FileStore(std::filesystem::path filesDir, std::filesystem::path incomingDir);

    // A new temporary file for an upload; throws StorageFull when the disk has no room.
    std::unique_ptr<IncomingFile> receive() const;
    // A fresh version name for an upload.
    static std::string newVersion();
    // Moves a complete upload beside the held file under its pending name (folder created on first use).
    void placePending(IncomingFile& file, const std::string& userGuid, const std::string& guid,
                      AttachmentKind kind, const std::string& version) const;
    // Renames the pending file over the held one.
    void promote(const std::string& userGuid, const std::string& guid, AttachmentKind kind,
                 const std::string& version) const;
    void removePending(const std::string& userGuid, const std::string& guid, AttachmentKind kind,
                       const std::string& version) const;
    void remove(const std::string& userGuid, const std::string& guid, AttachmentKind kind) const;
    // Opens the bytes of the held file whose version the database names ("" once promoted); -1 when
    // there is no such file.
    int openHeld(const std::string& userGuid, const std::string& guid, AttachmentKind kind,
                 const std::string& version) const;

    std::filesystem::path pathOf(const std::string& userGuid, const std::string& guid,
                                 AttachmentKind kind) const;
    std::filesystem::path pendingPathOf(const std::string& userGuid, const std::string& guid,
                                        AttachmentKind kind, const std::string& version) const;

    struct StoredName
    {
        std::string guid;
        AttachmentKind kind;
        std::string version; // "" for a held name
    };
    // The parts of a name built by pathOf() or pendingPathOf(); nothing for any other name.
    static std::optional<StoredName> parseStoredName(const std::string& name);

    // At start: drops uploads left in the incoming folder, finishes the renames the database still
    // names, and removes every other file of ours that the database does not hold. Gives the number of
    // files removed or moved.
    std::size_t recover(ServiceStore& store) const;
    // Drops uploads left in the incoming folder by a stop in the middle of receiving them.
    std::size_t clearIncoming() const;

private:
    std::filesystem::path m_filesDir;
    std::filesystem::path m_incomingDir;
};

} // namespace kavira::service
