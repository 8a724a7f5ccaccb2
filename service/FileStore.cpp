/*
 * Keeps attachment files under checked names and takes an upload through them: placePending() puts
 * it beside the held file, promote() renames it over the held name, and removePending() deletes it
 * when it is not kept. openHeld() picks between the two names by the version the database gives.
 * recover() compares the folders with the store and finishes or removes what does not agree.
 * Failing to place or promote throws, while remove() and removePending() only log a failed
 * deletion.
 */
#include "FileStore.h"

#include "SecureRandom.h"
#include "ServiceLog.h"
#include "ServiceStore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace kavira::service {

namespace fs = std::filesystem;

namespace {
constexpr char VersionSeparator = '~';
constexpr std::size_t VersionBytes = 8;

bool isVersion(std::string_view text)
{
    // Each byte is two hex digits, so a version has 16 characters. Admitting only lower-case hex
    // also keeps slashes and dots out of the path that pendingPathOf() builds.
    if (text.size() != VersionBytes * 2) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// A rename is durable only once its folder is flushed.
void syncFolder(const fs::path& folder)
{
    // promote() calls this after its rename, so a throw from here leaves the new bytes already
    // under the held name. openHeld() and recover() both cope with a version whose pending file is
    // gone.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (synced) {
            return;
        }
    }
    throw std::runtime_error("cannot flush the attachment folder: " + std::string(std::strerror(errno)));
}
} // namespace

FileStore::FileStore(fs::path filesDir, fs::path incomingDir)
    : m_filesDir(std::move(filesDir)), m_incomingDir(std::move(incomingDir))
{}

std::unique_ptr<IncomingFile> FileStore::receive() const
{
    return std::make_unique<IncomingFile>(m_incomingDir);
}

std::string FileStore::newVersion()
{
    return SecureRandom::hex(VersionBytes);
}

fs::path FileStore::pathOf(const std::string& userGuid, const std::string& guid, AttachmentKind kind) const
{
    // Both names become parts of a path, so a text that is not a GUID must stop here before it can
    // point outside the files folder.
    if (!AttachmentKinds::isValidGuid(userGuid) || !AttachmentKinds::isValidGuid(guid)) {
        throw std::invalid_argument("attachment path from an unchecked name");
    }
    return m_filesDir / userGuid / (guid + std::string(AttachmentKinds::fileSuffix(kind)));
}

fs::path FileStore::pendingPathOf(const std::string& userGuid, const std::string& guid, AttachmentKind kind,
                                  const std::string& version) const
{
    if (!isVersion(version)) {
        throw std::invalid_argument("attachment path from an unchecked version");
    }
    fs::path path = pathOf(userGuid, guid, kind);
    // The += extends the file name itself; the / operator would make the version a separate path
    // component.
    path += VersionSeparator + version;
    return path;
}

std::optional<FileStore::StoredName> FileStore::parseStoredName(const std::string& name)
{
    const auto separator = name.find(VersionSeparator);
    const std::string version = separator == std::string::npos ? std::string() : name.substr(separator + 1);
    // A name ending in a bare "~" has an empty version and is refused here, so an empty version in
    // the result means a held name.
    if (separator != std::string::npos && !isVersion(version)) {
        return std::nullopt;
    }
    const auto parsed = AttachmentKinds::parseFileName(name.substr(0, separator));
    if (!parsed) {
        return std::nullopt;
    }
    return StoredName{parsed->first, parsed->second, version};
}

void FileStore::placePending(IncomingFile& file, const std::string& userGuid, const std::string& guid,
                             AttachmentKind kind, const std::string& version) const
{
    const fs::path target = pendingPathOf(userGuid, guid, kind, version);
    std::error_code error;
    // A folder that already exists is not an error, so later uploads of the same user pass through
    // here too.
    fs::create_directories(target.parent_path(), error);
    if (error) {
        throw std::runtime_error("cannot create the attachment folder: " + error.message());
    }
    file.moveTo(target);
}

void FileStore::promote(const std::string& userGuid, const std::string& guid, AttachmentKind kind,
                        const std::string& version) const
{
    const fs::path pending = pendingPathOf(userGuid, guid, kind, version);
    const fs::path held = pathOf(userGuid, guid, kind);
    // Both names lie in the same folder, so the rename replaces the held file in one step. A
    // download that has the old file open goes on reading the old bytes.
    if (std::rename(pending.c_str(), held.c_str()) != 0) {
        throw std::runtime_error("cannot store the upload: " + std::string(std::strerror(errno)));
    }
    syncFolder(held.parent_path());
}

void FileStore::removePending(const std::string& userGuid, const std::string& guid, AttachmentKind kind,
                              const std::string& version) const
{
    std::error_code error;
    // A file that is already gone sets no error and logs nothing. A malformed GUID or version
    // still throws, from pendingPathOf().
    fs::remove(pendingPathOf(userGuid, guid, kind, version), error);
    if (error) {
        ServiceLog::warning("could not delete an upload that was not kept: " + error.message());
    }
}

void FileStore::remove(const std::string& userGuid, const std::string& guid, AttachmentKind kind) const
{
    std::error_code error;
    fs::remove(pathOf(userGuid, guid, kind), error);
    if (error) {
        ServiceLog::warning("could not delete an attachment file: " + error.message());
    }
}

int FileStore::openHeld(const std::string& userGuid, const std::string& guid, AttachmentKind kind,
                        const std::string& version) const
{
    if (!version.empty()) {
        // Still pending; once renamed (atomically) the held name has these very bytes.
        const int fd = ::open(pendingPathOf(userGuid, guid, kind, version).c_str(), O_RDONLY | O_CLOEXEC);
        // Only a missing pending file leads on to the held name. Any other failure, such as too
        // many open files, is returned as it is, because the held name may still have the previous
        // upload's bytes. For the same reason the pending name is tried first.
        if (fd >= 0 || errno != ENOENT) {
            return fd;
        }
    }
    return ::open(pathOf(userGuid, guid, kind).c_str(), O_RDONLY | O_CLOEXEC);
}

std::size_t FileStore::clearIncoming() const
{
    std::size_t removed = 0;
    std::error_code error;
    // An incoming folder that cannot be opened gives an empty loop, and the result is 0.
    for (const auto& entry : fs::directory_iterator(m_incomingDir, error)) {
        removed += fs::remove(entry.path(), error) ? 1 : 0;
    }
    return removed;
}

std::size_t FileStore::recover(ServiceStore& store) const
{
    std::size_t handled = clearIncoming();
    std::error_code error;
    for (const auto& folder : fs::directory_iterator(m_filesDir, error)) {
        const std::string userGuid = folder.path().filename().string();
        // Anything in the files folder that is not a directory named by a GUID is left untouched.
        if (!folder.is_directory() || !AttachmentKinds::isValidGuid(userGuid)) {
            continue;
        }
        const auto account = store.accountByUserGuid(userGuid);
        // The names are gathered before any is handled, since the loop below renames and deletes
        // in this folder, and a directory iterator may or may not show such changes.
        std::vector<std::pair<fs::path, StoredName>> files;
        for (const auto& file : fs::directory_iterator(folder.path(), error)) {
            if (auto name = parseStoredName(file.path().filename().string());
                name && file.is_regular_file()) {
                files.emplace_back(file.path(), std::move(*name));
            }
        }
        for (const auto& [path, name] : files) {
            // Asked again for each file, because finishing one name can change what the store says
            // about the next. Without an account nothing is held, so every file gathered from the
            // folder is removed.
            const auto held = account ? store.heldFile(account->id, name.guid, name.kind) : std::nullopt;
            // The pending file must be gone for this case. While it still exists, the held name
            // has the older bytes and is left alone until the pending name has its turn in this
            // loop.
            if (held && name.version.empty() && !held->version.empty() &&
                !fs::exists(pendingPathOf(userGuid, name.guid, name.kind, held->version), error)) {
                // Renamed, but the crash came before the version was cleared.
                store.finishFile(account->id, name.guid, name.kind, held->version, [] {});
            } else if (held && !name.version.empty() && held->version == name.version) {
                // Committed but not renamed yet: finish it.
                store.finishFile(account->id, name.guid, name.kind, name.version,
                                 [&, guid = name.guid, kind = name.kind, version = name.version] {
                                     promote(userGuid, guid, kind, version);
                                 });
                ++handled;
            } else if (!held || !name.version.empty()) {
                // Not held (its row went before the file could), or a version never committed.
                handled += fs::remove(path, error) ? 1 : 0;
            }
        }
    }
    return handled;
}

} // namespace kavira::service
