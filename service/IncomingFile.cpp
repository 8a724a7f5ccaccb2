/*
 * Receives an upload into a new file of its own and keeps it only if moveTo() succeeds in renaming
 * it. append() writes at the file's position while readAt() reads at explicit offsets, so the two
 * can be mixed. moveTo() closes the descriptor, so no append() or readAt() may follow it.
 */
#include "IncomingFile.h"

#include "SecureRandom.h"
#include "StorageFull.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace kavira::service {

IncomingFile::IncomingFile(const std::filesystem::path& incomingDir)
    : m_path(incomingDir / (SecureRandom::hex(12) + ".part"))
{
    // O_EXCL makes an already existing name an error, so two uploads cannot share a file.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        failed("cannot create a file for the upload");
    }
}

IncomingFile::~IncomingFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    if (!m_moved) {
        ::unlink(m_path.c_str());
    }
}

void IncomingFile::append(std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(m_fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            failed("cannot write the upload");
        }
        // write() may take less than asked; the loop goes on with the rest.
        data.remove_prefix(static_cast<std::size_t>(written));
        m_size += static_cast<std::uint64_t>(written);
    }
}

std::size_t IncomingFile::readAt(std::uint64_t offset, char* buffer, std::size_t size) const
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(m_fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            failed("cannot read the upload back");
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void IncomingFile::failed(const std::string& what)
{
    // Saved first, as building the message could change errno.
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT) {
        throw StorageFull(what + ": " + std::strerror(error));
    }
    throw std::runtime_error(what + ": " + std::strerror(error));
}

void IncomingFile::moveTo(const std::filesystem::path& target)
{
    // The content goes to disk before the rename, so that target does not name a file whose data a
    // crash has lost.
    if (::fsync(m_fd) != 0) {
        failed("cannot write the upload");
    }
    ::close(m_fd);
    // Keeps the destructor from closing the number again, which may by then belong to another
    // file.
    m_fd = -1;
    if (::rename(m_path.c_str(), target.c_str()) != 0) {
        failed("cannot store the upload");
    }
    m_moved = true;
    // The new name must be on disk before the database names it.
    const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        const bool synced = ::fsync(folder) == 0;
        ::close(folder);
        if (!synced) {
            failed("cannot store the upload");
        }
    }
}

} // namespace kavira::service
