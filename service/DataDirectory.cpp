/*
 * Prepares the service's folders and supplies the request signing secret. The constructor creates
 * the folders, so they exist before any other method is used. signatureSecret() makes the default
 * secret file if it is missing and then reads it back through readSecretFile(), so a new secret
 * passes the same checks as one written by hand.
 */
#include "DataDirectory.h"

#include "SecureRandom.h"
#include "ServiceLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kavira::service {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t SecretLength = 16;

void makePrivateDirectory(const fs::path& dir)
{
    std::error_code error;
    fs::create_directories(dir, error);
    if (error || !fs::is_directory(dir)) {
        throw std::runtime_error("cannot create the folder " + dir.string() + ": " + error.message());
    }
    // Applies to a folder that already existed too: its old mode is replaced by access for the
    // owner alone.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, error);
}

void writeNewSecret(const fs::path& file)
{
    const std::string secret = SecureRandom::alphanumeric(SecretLength);
    // O_EXCL lets just one of several starting instances create the file, and mode 0600 holds from
    // the moment it exists.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            return; // another instance created it first; read theirs
        }
        throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(errno));
    }
    const std::string content = secret + "\n";
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    // The secret is forced to disk before its creation is announced, since clients are then
    // configured with it.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!written || !synced) {
        throw std::runtime_error("cannot write " + file.string());
    }
    ServiceLog::info("created a new signature secret in " + file.string() +
                     "; configure the client with the same value");
}
} // namespace

DataDirectory::DataDirectory(fs::path root) : m_root(std::move(root))
{
    makePrivateDirectory(m_root);
    makePrivateDirectory(filesDir());
    makePrivateDirectory(incomingDir());
    makePrivateDirectory(outboxDir());
}

std::string DataDirectory::signatureSecret(const std::string& secretFile) const
{
    // A file named by the caller is only read; if it is missing, that is an error and no secret is
    // made up for it.
    if (!secretFile.empty()) {
        return readSecretFile(secretFile);
    }
    const fs::path file = defaultSecretFile();
    if (!fs::exists(file)) {
        writeNewSecret(file);
    }
    return readSecretFile(file);
}

std::string DataDirectory::readSecretFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read the signature secret file " + file.string());
    }
    std::ostringstream content;
    content << in.rdbuf();
    std::string secret = content.str();
    // Only one line ending is taken off: 18 bytes ending in "\r\n" leave the 16 needed, while a
    // second newline would stay and fail the check below.
    if (!secret.empty() && secret.back() == '\n') {
        secret.pop_back();
        if (!secret.empty() && secret.back() == '\r') {
            secret.pop_back();
        }
    }
    bool printable = secret.size() == SecretLength;
    for (char c : secret) {
        printable = printable && c >= 0x20 && c <= 0x7e;
    }
    if (!printable) {
        throw std::runtime_error("the signature secret in " + file.string() +
                                 " must be exactly 16 printable ASCII characters");
    }
    struct stat info
    {
    };
    // 0077 covers all group and other bits, so mode 0640 gives a warning. The secret is still
    // used.
    if (::stat(file.c_str(), &info) == 0 && (info.st_mode & 0077) != 0) {
        ServiceLog::warning("the signature secret file " + file.string() +
                            " can be read by other users; chmod 600 it");
    }
    return secret;
}

} // namespace kavira::service
