#pragma once

#include <filesystem>
#include <string>

namespace kavira::service {

// The service's data folder:
//   kavira.db (+ -wal, -shm)   the SQLite store
//   signature-secret           the request signing secret, mode 0600, created at first start
//   files/<userGuid>/<file>    attachment files as uploaded
//   files/.incoming/           uploads being received, renamed into place when complete
//   outbox/                    mail as .eml files when no SMTP server is configured
class DataDirectory
{
public:
    explicit DataDirectory(std::filesystem::path root);

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path databasePath() const { return m_root / "kavira.db"; }
    std::filesystem::path filesDir() const { return m_root / "files"; }
    std::filesystem::path incomingDir() const { return m_root / "files" / ".incoming"; }
    std::filesystem::path outboxDir() const { return m_root / "outbox"; }
    std::filesystem::path defaultSecretFile() const { return m_root / "signature-secret"; }

    // Reads the secret from the given file, or from (and at first start into) DIR/signature-secret.
    std::string signatureSecret(const std::string& secretFile) const;

    // 16 printable ASCII characters, one optional line ending after them.
    static std::string readSecretFile(const std::filesystem::path& file);

private:
    std::filesystem::path m_root;
};

} // namespace kavira::service
