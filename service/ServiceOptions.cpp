/*
 * Turns the command line into checked options, or throws OptionsError with a message for the user.
 * parse() first reads the arguments in one pass, storing text through a table of pointers and
 * numbers through parseUnsigned(). It then checks the options against one another, which has to
 * wait until the end because they may come in any order. The last check uses isLoopbackHost() to
 * decide whether the service may listen without TLS.
 */
#include "ServiceOptions.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstdlib>
#include <map>
#include <netinet/in.h>

namespace kavira::service {

namespace {
// Accepts only digits from start to end, within both bounds. For an unsigned type from_chars takes
// no sign or leading space, and it reports an error for empty text or a number beyond 64 bits. The
// end check refuses trailing text, so "20M" fails instead of counting as 20.
std::uint64_t parseUnsigned(const std::string& name, const std::string& text, std::uint64_t min,
                            std::uint64_t max)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        throw OptionsError(name + " needs a whole number from " + std::to_string(min) + " to " +
                           std::to_string(max) + ", not \"" + text + "\"");
    }
    return value;
}

void parseListen(const std::string& text, std::string& host, int& port)
{
    std::string hostPart;
    std::string portPart;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        // The size is tested before the character after the bracket is read. An empty port, as in
        // "[::1]:", passes here and is refused by parseUnsigned().
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            throw OptionsError("--listen needs HOST:PORT or [IPv6]:PORT, not \"" + text + "\"");
        }
        hostPart = text.substr(1, close - 1);
        portPart = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        // A second colon means an IPv6 address without brackets, where the port cannot be told
        // apart: "::1:8400" may be an address as a whole.
        if (colon == std::string::npos || text.find(':') != colon) {
            throw OptionsError("--listen needs HOST:PORT or [IPv6]:PORT, not \"" + text + "\"");
        }
        hostPart = text.substr(0, colon);
        portPart = text.substr(colon + 1);
    }
    if (hostPart.empty()) {
        throw OptionsError("--listen needs a host before the port, for example 127.0.0.1:8400");
    }
    host = hostPart;
    port = static_cast<int>(parseUnsigned("the port of --listen", portPart, 0, 65535));
}
} // namespace

ServiceOptions ServiceOptions::parse(const std::vector<std::string>& arguments)
{
    ServiceOptions options;
    // The pointers lead into the local options object, so storing through them fills the result. A
    // text option added to this table is also accepted by the check of known names below.
    std::map<std::string, std::string*> textOptions = {
        {"--data-dir", &options.dataDir},
        {"--tls-cert", &options.tlsCertFile},
        {"--tls-key", &options.tlsKeyFile},
        {"--signature-secret-file", &options.signatureSecretFile},
        {"--smtp-url", &options.smtpUrl},
        {"--smtp-from", &options.smtpFrom},
        {"--smtp-user", &options.smtpUser},
        {"--smtp-password-file", &options.smtpPasswordFile},
        {"--version-info", &options.versionInfoFile},
        {"--database", &options.databaseUrl},
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        bool hasValue = false;
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
        // Parsing goes on after a request for help, so an unknown option elsewhere on the line
        // still throws.
        if (name == "--help" || name == "-h") {
            options.showHelp = true;
            continue;
        }
        const bool known = textOptions.count(name) || name == "--listen" || name == "--max-upload-bytes" ||
                           name == "--max-account-bytes" || name == "--threads" || name == "--io-threads" ||
                           name == "--max-connections-per-address";
        if (!known) {
            throw OptionsError("unknown option \"" + name + "\"");
        }
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                throw OptionsError(name + " needs a value");
            }
            // Advancing the index keeps the value from being read as an option in the next round.
            value = arguments[++i];
        }
        if (value.empty()) {
            throw OptionsError(name + " needs a non-empty value");
        }
        if (name == "--listen") {
            parseListen(value, options.listenHost, options.listenPort);
        } else if (name == "--max-upload-bytes") {
            // The upper bounds are 4 GiB for one file here and 1 PiB for one account below. A
            // repeated option replaces the earlier value.
            options.maxUploadBytes = parseUnsigned(name, value, 1, 1ull << 32);
        } else if (name == "--max-account-bytes") {
            options.maxAccountBytes = parseUnsigned(name, value, 1, 1ull << 50);
        } else if (name == "--threads") {
            options.threads = parseUnsigned(name, value, 1, 1024);
        } else if (name == "--io-threads") {
            options.ioThreads = parseUnsigned(name, value, 1, 64);
        } else if (name == "--max-connections-per-address") {
            options.maxConnectionsPerAddress = parseUnsigned(name, value, 1, 100000);
        } else {
            *textOptions.at(name) = value;
        }
    }
    // Leaves before the checks below, so that help is given without the required data directory.
    if (options.showHelp) {
        return options;
    }
    if (options.dataDir.empty()) {
        throw OptionsError("--data-dir is required");
    }
    // From the environment, the database password stays out of the process list.
    if (const char* url = std::getenv("KAVIRA_DATABASE_URL"); options.databaseUrl.empty() && url && *url) {
        // Reached only when --database was not given, so the command line wins, and an empty
        // variable counts as unset. The prefix check below covers both sources.
        options.databaseUrl = url;
    }
    if (!options.databaseUrl.empty() && options.databaseUrl.rfind("postgresql://", 0) != 0 &&
        options.databaseUrl.rfind("postgres://", 0) != 0) {
        throw OptionsError("--database (or KAVIRA_DATABASE_URL) must be a postgresql:// URL");
    }
    // The two tests differ when exactly one of the pair is given; both or neither pass.
    if (options.tlsCertFile.empty() != options.tlsKeyFile.empty()) {
        throw OptionsError("--tls-cert and --tls-key go together");
    }
    // Without a server URL these settings would have no effect, so they are refused rather than
    // silently ignored.
    if (options.smtpUrl.empty()) {
        if (!options.smtpFrom.empty() || !options.smtpUser.empty() || !options.smtpPasswordFile.empty()) {
            throw OptionsError("--smtp-from, --smtp-user and --smtp-password-file need --smtp-url");
        }
    } else {
        if (options.smtpFrom.empty()) {
            throw OptionsError("--smtp-url needs --smtp-from");
        }
        if (options.smtpUrl.rfind("smtp://", 0) != 0 && options.smtpUrl.rfind("smtps://", 0) != 0) {
            throw OptionsError("--smtp-url must start with smtp:// or smtps://");
        }
        if (options.smtpUser.empty() != options.smtpPasswordFile.empty()) {
            throw OptionsError("--smtp-user and --smtp-password-file go together");
        }
    }
    // Plain HTTP can be read along the network, so it is confined to loopback addresses, whose
    // traffic stays on the machine.
    if (!options.tlsEnabled() && !isLoopbackHost(options.listenHost)) {
        throw OptionsError("refusing to listen on " + options.listenHost +
                           " without TLS: give --tls-cert and --tls-key, or listen on a loopback address");
    }
    return options;
}

bool ServiceOptions::isLoopbackHost(const std::string& host)
{
    if (host == "localhost") {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) {
            return true;
        }
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

std::string ServiceOptions::usage()
{
    return "usage: kavira-service --data-dir DIR [--listen HOST:PORT] [--tls-cert FILE --tls-key FILE]\n"
           "                      [--signature-secret-file FILE]\n"
           "                      [--smtp-url URL --smtp-from ADDRESS [--smtp-user USER --smtp-password-file "
           "FILE]]\n"
           "                      [--version-info FILE] [--max-upload-bytes N] [--max-account-bytes N]\n"
           "                      [--threads N] [--io-threads N] [--max-connections-per-address N]\n"
           "                      [--database postgresql://...]\n"
           "       kavira-service migrate --from DATA_DIR --to postgresql://...\n"
           "\n"
           "  --data-dir DIR            database, attachment files, outbox and signature secret\n"
           "  --listen HOST:PORT        default 127.0.0.1:8400; port 0 picks a free port; a non-loopback\n"
           "                            address needs TLS\n"
           "  --tls-cert/--tls-key      PEM certificate chain and private key: serve HTTPS\n"
           "  --signature-secret-file   the 16-character request signing secret (default "
           "DIR/signature-secret,\n"
           "                            created at first start)\n"
           "  --smtp-url URL            send mail by SMTP (smtp:// with STARTTLS or smtps://); without it "
           "mail\n"
           "                            is written to DIR/outbox/\n"
           "  --version-info FILE       JSON answered by versionInfo (version, upgrade_url, help_url, "
           "force)\n"
           "  --max-upload-bytes N      largest attachment file accepted (default 20 MiB)\n"
           "  --max-account-bytes N     records and files one account may store (default 1 GiB)\n"
           "  --threads N               worker threads for request handlers: database, password hashing,\n"
           "                            compression (default 8)\n"
           "  --io-threads N            threads that move the bytes of all connections (default 2)\n"
           "  --max-connections-per-address N\n"
           "                            connections one client address may hold open (default 256)\n"
           "  --database URL            keep accounts, records and files in this PostgreSQL database,\n"
           "                            shared by several instances (or KAVIRA_DATABASE_URL, which keeps\n"
           "                            the password off the command line); DIR then holds only uploads\n"
           "                            being received, the outbox and the default secret\n"
           "  migrate                   copy an SQLite data folder into an empty PostgreSQL database\n";
}

} // namespace kavira::service
