#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavira::service {

class OptionsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The command line of kavira-service. parse() throws OptionsError with a message a person can act on.
class ServiceOptions
{
public:
    static ServiceOptions parse(const std::vector<std::string>& arguments);
    static std::string usage();
    static bool isLoopbackHost(const std::string& host);

    bool tlsEnabled() const { return !tlsCertFile.empty(); }
    bool smtpEnabled() const { return !smtpUrl.empty(); }

    bool showHelp = false;
    std::string dataDir;
    std::string listenHost = "127.0.0.1";
    int listenPort = 8400;
    std::string tlsCertFile;
    std::string tlsKeyFile;
    std::string signatureSecretFile;
    std::string smtpUrl;
    std::string smtpFrom;
    std::string smtpUser;
    std::string smtpPasswordFile;
    std::string versionInfoFile;
    std::string databaseUrl; // empty: the SQLite store in the data folder
    std::uint64_t maxUploadBytes = 20ull * 1024 * 1024;
    std::uint64_t maxAccountBytes = 1ull << 30;
    std::size_t threads = 8;   // workers for request handlers
    std::size_t ioThreads = 2; // network I/O
    std::size_t maxConnectionsPerAddress = 256;
};

} // namespace kavira::service
