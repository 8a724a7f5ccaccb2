/*
 * Keeps attachments in the shared database and uses the local disk only as scratch space. store()
 * lets the database pull the upload piece by piece through a callback. open() gets the pieces
 * pushed to it and gathers them in memory or in an unnamed file, then hands over whichever of the
 * two it used. Both forms are checked against the stored size first, so a download begins only
 * with a whole file.
 */
#include "DatabaseAttachmentStore.h"

#include "PostgresServiceStore.h"
#include "StorageFull.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace kavira::service {

namespace {
[[noreturn]] void scratchFailed(const std::string& what)
{
    // errno is copied before anything else, because building the message could change it.
    const int error = errno;
    // A full disk or a used-up disk quota gets its own exception type, which open() catches to go
    // on in memory.
    if (error == ENOSPC || error == EDQUOT) {
        throw StorageFull(what + ": " + std::strerror(error));
    }
    throw std::runtime_error(what + ": " + std::strerror(error));
}

// Closes the descriptor unless the download took it.
struct ScratchFile
{
    int fd = -1;
    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    // Swapping hands the old descriptor to the other object, whose destructor closes it.
    ScratchFile& operator=(ScratchFile&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~ScratchFile()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // write may take only part of the bytes; the rest is tried again until nothing is left.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            scratchFailed("cannot copy a download");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}
} // namespace

DatabaseAttachmentStore::DatabaseAttachmentStore(PostgresServiceStore& store, const FileStore& files,
                                                 std::filesystem::path scratchDir)
    : m_store(store), m_files(files), m_scratchDir(std::move(scratchDir))
{}

FileCommit DatabaseAttachmentStore::store(const Account& account, const std::string& guid,
                                          AttachmentKind kind, double stamp, IncomingFile& file,
                                          std::uint64_t quota)
{
    return m_store.storeFile(
        account.id, guid, kind, stamp, file.size(),
        [&file](std::uint64_t offset, char* buffer, std::size_t size) {
            return file.readAt(offset, buffer, size);
        },
        quota);
}

std::optional<AttachmentStore::OpenedFile>
DatabaseAttachmentStore::open(const Account& account, const std::string& guid, AttachmentKind kind)
{
    // Shared, because the opened file carries this text on after open() has returned.
    auto inMemory = std::make_shared<std::string>();
    ScratchFile scratch;
    bool diskFull = false;
    std::uint64_t written = 0;
    const auto size = m_store.readFile(account.id, guid, kind, [&](std::string_view piece) {
        // The first piece waits in memory, as it may be the only one. Later pieces come here only
        // after the disk proved full; otherwise the second piece leads to the scratch file.
        if (scratch.fd < 0 && (diskFull || inMemory->empty())) {
            inMemory->append(piece);
            return;
        }
        if (scratch.fd < 0) {
            // More than one piece: into a file, unnamed so that nothing is left behind whatever happens.
            try {
                scratch.fd = ::open(m_scratchDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
                if (scratch.fd < 0) {
                    scratchFailed("cannot make a file for a download");
                }
                // The first piece must go into the file before the current one, or the download
                // would be out of order.
                writeAll(scratch.fd, *inMemory);
            } catch (const StorageFull&) {
                // Closes a scratch file that was opened but could not take the first piece. Its
                // text is still whole in memory, so nothing is lost by carrying on there.
                scratch = ScratchFile{};
                diskFull = true;
                inMemory->append(piece);
                return;
            }
            // From here on the file holds the data, so the count starts with the first piece and
            // its memory is given back.
            written = inMemory->size();
            *inMemory = std::string();
        }
        writeAll(scratch.fd, piece);
        written += piece.size();
    });
    // No size means that there is no such file, which is not an error.
    if (!size) {
        return std::nullopt;
    }
    if (scratch.fd < 0) {
        if (inMemory->size() != *size) {
            throw std::runtime_error("an attachment could not be read whole for its download");
        }
        return OpenedFile{-1, *size, std::move(inMemory)};
    }
    // The writes left the position at the end, so it is set back to the start for whoever reads
    // the descriptor.
    if (written != *size || ::lseek(scratch.fd, 0, SEEK_SET) != 0) {
        throw std::runtime_error("an attachment could not be copied whole for its download");
    }
    // Ownership moves to the caller: with -1 left behind, the ScratchFile destructor does not
    // close the descriptor. Exactly one of descriptor and memory is set in the result.
    return OpenedFile{std::exchange(scratch.fd, -1), *size, nullptr};
}

void DatabaseAttachmentStore::dropped(const Account&, const std::vector<DroppedFile>&)
{
    // Their pieces went in the transaction that dropped them.
}

std::size_t DatabaseAttachmentStore::recover()
{
    // Only uploads being received lie on this instance's disk. Files a folder of the embedded store
    // still holds (after a migration) are not this store's: the disk recovery would take them for
    // renames to finish and rewrite the database's rows.
    return m_files.clearIncoming();
}

} // namespace kavira::service
