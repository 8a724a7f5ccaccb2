#include "IncomingFile.h"

#include "SecureRandom.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace kavira::service {

IncomingFile::IncomingFile(const std::filesystem::path& incomingDir)
    : m_path(incomingDir / (SecureRandom::hex(12) + ".part"))
{
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        throw std::runtime_error("cannot create a file for the upload: " + std::string(std::strerror(errno)));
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
            throw std::runtime_error("cannot write the upload: " + std::string(std::strerror(errno)));
        }
        data.remove_prefix(static_cast<std::size_t>(written));
        m_size += static_cast<std::uint64_t>(written);
    }
}

void IncomingFile::moveTo(const std::filesystem::path& target)
{
    if (::fsync(m_fd) != 0) {
        throw std::runtime_error("cannot write the upload: " + std::string(std::strerror(errno)));
    }
    ::close(m_fd);
    m_fd = -1;
    if (::rename(m_path.c_str(), target.c_str()) != 0) {
        throw std::runtime_error("cannot store the upload: " + std::string(std::strerror(errno)));
    }
    m_moved = true;
}

} // namespace kavira::service
