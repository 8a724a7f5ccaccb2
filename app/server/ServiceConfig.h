#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace kavira {

// The two settings that must match the service, fixed for the life of the process:
// serviceBaseAddress (the prefix of every request URL) and signatureSecret (appended to the
// signed values). They come from configuration, never from the code:
//   1. explicit overrides (the command-line client's --service and --signature-secret-file),
//   2. the environment: KAVIRA_SERVICE_URL, and KAVIRA_SIGNATURE_SECRET (the secret itself) or
//      KAVIRA_SIGNATURE_SECRET_FILE,
//   3. the file kavira.conf in the user's configuration folder, keys service_url and
//      signature_secret_file.
// A missing or unusable setting is an Error at start, never a silent default.
class ServiceConfig
{
public:
    class Error : public std::runtime_error
    {
    public:
        explicit Error(const std::string& what) : std::runtime_error(what) {}
    };

    struct Overrides
    {
        std::optional<QString> serviceUrl;
        std::optional<QString> signatureSecretFile;
    };

    // Absolute, ending in "/"; https, or http only for a loopback host.
    const QUrl& serviceBaseAddress() const { return m_baseAddress; }
    // Exactly 16 printable ASCII characters. Never logged or shown.
    const QString& signatureSecret() const { return m_secret; }

    // Builds a checked configuration. Throws Error: an address that is not absolute, not http(s),
    // plain http to a host that is not loopback, or carries a query, fragment or user
    // information; a secret that is not 16 printable ASCII characters. The secret's value never
    // appears in a message.
    static ServiceConfig fromValues(const QString& serviceUrl, const QString& signatureSecret);

    // Gathers the settings from the three sources above. Throws Error naming what is missing.
    static ServiceConfig
    load(const Overrides& overrides = {},
         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    // <configuration folder>/kavira.conf
    static QString configFilePath();
    // Reads a secret file: its text without one trailing line break. Throws Error.
    static QString readSecretFile(const QString& path);

    // The process-wide configuration used by the transport. current() throws Error until one is
    // installed.
    static void install(const ServiceConfig& config);
    static void uninstall();
    static const ServiceConfig& current();

    // 127.0.0.1 (any 127.x), localhost and ::1.
    static bool isLoopbackHost(const QString& host);

private:
    ServiceConfig() = default;

    QUrl m_baseAddress;
    QString m_secret;
};

} // namespace kavira
