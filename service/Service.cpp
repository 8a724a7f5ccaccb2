/*
 * Builds the parts of the service from the parsed options and runs the HTTP server. The database
 * URL decides the storage: with one, the store, the attempt limits and the attachments work
 * through PostgreSQL; without one, they use SQLite, memory and the disk. The constructor links the
 * parts by reference and clears what an earlier run left behind, so run() begins serving only
 * after that. stop() sets a flag and passes the request on to the server.
 */
#include "Service.h"

#include "DatabaseAttachmentStore.h"
#include "DiskAttachmentStore.h"
#include "OutboxMailer.h"
#include "PostgresServiceStore.h"
#include "ServiceLog.h"
#include "SharedRateLimiter.h"
#include "SmtpMailer.h"
#include "SqliteServiceStore.h"
#include "VersionInfoSource.h"

#include <cstdio>
#include <fstream>

namespace kavira::service {

namespace {
// The password is the first line of its file; a file that cannot be read ends the start with an
// exception, and with no file named the password stays empty.
std::unique_ptr<Mailer> makeMailer(const ServiceOptions& options, const DataDirectory& dataDir)
{
    if (!options.smtpEnabled()) {
        return std::make_unique<OutboxMailer>(dataDir.outboxDir());
    }
    std::string password;
    if (!options.smtpPasswordFile.empty()) {
        std::ifstream in(options.smtpPasswordFile);
        if (!in) {
            throw std::runtime_error("cannot read the SMTP password file " + options.smtpPasswordFile);
        }
        std::getline(in, password);
        // getline removes the newline but keeps the carriage return of a file with Windows line
        // endings, which would otherwise count as part of the password.
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
    }
    return std::make_unique<SmtpMailer>(options.smtpUrl, options.smtpFrom, options.smtpUser, password);
}

std::unique_ptr<ServiceStore> makeStore(const ServiceOptions& options, const DataDirectory& dataDir)
{
    if (!options.databaseUrl.empty()) {
        return std::make_unique<PostgresServiceStore>(options.databaseUrl);
    }
    return std::make_unique<SqliteServiceStore>(dataDir.databasePath().string());
}

// In a shared database the limits are counted there, so that every instance enforces the same ones;
// otherwise in memory.
std::unique_ptr<AttemptLimiter> makeLimiter(ServiceStore& store, const std::string& scope, std::size_t limit,
                                            double window)
{
    // Asking the store itself, not the options, keeps the limits in the same place as the data.
    // The scope is passed on only here; in memory, each limiter is an object of its own.
    if (auto* shared = dynamic_cast<PostgresServiceStore*>(&store)) {
        return std::make_unique<SharedRateLimiter>(*shared, scope, limit, window);
    }
    return std::make_unique<RateLimiter>(limit, window);
}

// A shared database keeps the files too, so that any instance serves any of them.
std::unique_ptr<AttachmentStore> makeAttachments(ServiceStore& store, const FileStore& files,
                                                 const DataDirectory& dataDir)
{
    if (auto* shared = dynamic_cast<PostgresServiceStore*>(&store)) {
        return std::make_unique<DatabaseAttachmentStore>(*shared, files, dataDir.incomingDir());
    }
    return std::make_unique<DiskAttachmentStore>(store, files);
}

HttpServer::Limits serverLimits(const ServiceOptions& options)
{
    HttpServer::Limits limits;
    limits.ioThreads = options.ioThreads;
    limits.workerThreads = options.threads;
    limits.maxConnectionsPerAddress = options.maxConnectionsPerAddress;
    return limits;
}

std::string urlHost(const std::string& host)
{
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}
} // namespace

// Members are initialised in the order the header declares them, and many take references to
// earlier ones: the data directory precedes the secret and the store, the store precedes the
// attachments and limiters, and the routes precede the server. Destruction runs in reverse, so the
// server goes before the parts it uses. Moving a declaration in the header can break both.
Service::Service(const ServiceOptions& options)
    : m_options(options), m_dataDir(options.dataDir),
      m_signing(m_dataDir.signatureSecret(options.signatureSecretFile)),
      m_store(makeStore(options, m_dataDir)), m_files(m_dataDir.filesDir(), m_dataDir.incomingDir()),
      m_attachments(makeAttachments(*m_store, m_files, m_dataDir)), m_mailer(makeMailer(options, m_dataDir)),
      m_failures(makeLimiter(*m_store, "failures", FailureLimit, FailureWindow)),
      m_creations(makeLimiter(*m_store, "creations", CreationLimit, CreationWindow)),
      m_tokens(*m_store, m_clock),
      m_accounts(*m_store, m_tokens, m_hasher, *m_mailer, *m_failures, *m_creations, m_clock),
      m_records(*m_store, *m_attachments, m_cache, options.maxAccountBytes),
      m_uploads(*m_attachments, m_tokens, options.maxUploadBytes, options.maxAccountBytes),
      m_tls(options.tlsEnabled() ? std::make_unique<TlsContext>(options.tlsCertFile, options.tlsKeyFile)
                                 : nullptr),
      m_routes(Routes::Parts{*m_store, m_signing, m_accounts, m_tokens, m_records, m_uploads, m_files,
                             *m_attachments, m_clock, VersionInfoSource::load(options.versionInfoFile)}),
      m_server(m_routes, serverLimits(options), m_tls ? &m_tls->get() : nullptr)
{
    // The cached "dataBase" replies follow every write instead of being built again after it.
    m_store->observeStamps(&m_cache);
    if (m_clock.isShifted()) {
        ServiceLog::warning(
            "the clock is shifted by the file in KAVIRA_SERVICE_TEST_CLOCK_FILE (tests only)");
    }
    // What a stop in the middle of an upload left behind.
    const std::size_t leftovers = m_attachments->recover();
    if (leftovers > 0) {
        ServiceLog::info("removed " + std::to_string(leftovers) +
                         " attachment files left by an interrupted upload");
    }
    // The cutoff is the current time less a token's lifetime. It comes from the clock that Tokens
    // also uses, so a shifted test clock applies to both.
    const int purged = m_store->purgeExpiredTokens(m_clock.now() - Tokens::Lifetime);
    if (purged > 0) {
        ServiceLog::info("removed " + std::to_string(purged) + " expired sign-in tokens");
    }
}

Service::~Service() = default;

int Service::run()
{
    const std::string& host = m_options.listenHost;
    int port = 0;
    try {
        // The result is the port actually bound, which differs from the configured one when that
        // is 0; the URL below is built from it.
        port = m_server.listen(host, m_options.listenPort);
    } catch (const std::exception& e) {
        ServiceLog::error("cannot listen on " + urlHost(host) + ":" + std::to_string(m_options.listenPort) +
                          ": " + e.what());
        return 1;
    }
    const std::string url =
        std::string(m_tls ? "https" : "http") + "://" + urlHost(host) + ":" + std::to_string(port) + "/";
    // The kernel queues connections from here on, so the address is usable as soon as it is printed.
    std::printf("listening on %s\n", url.c_str());
    // Standard output to a pipe is buffered, so without the flush a program waiting for the
    // address might not see it while the server runs.
    std::fflush(stdout);
    ServiceLog::info("serving " + url + " from " + m_dataDir.root().string() + "; mail " +
                     (m_options.smtpEnabled() ? "by SMTP" : "to " + m_dataDir.outboxDir().string()));
    m_server.run();
    ServiceLog::info("stopped");
    return 0;
}

void Service::stop()
{
    // Set before the server is told, so that once run() returns because of this call,
    // stopRequested() is already true.
    m_stopRequested = true;
    m_server.stop();
}

} // namespace kavira::service
