#include "Service.h"

#include "OutboxMailer.h"
#include "ServiceLog.h"
#include "SmtpMailer.h"
#include "SqliteServiceStore.h"
#include "VersionInfoSource.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace kavira::service {

namespace {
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
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
    }
    return std::make_unique<SmtpMailer>(options.smtpUrl, options.smtpFrom, options.smtpUser, password);
}

std::uint64_t payloadLimit(const ServiceOptions& options)
{
    // Attachment bodies stream to disk; record uploads are read into memory up to the form limit.
    const std::uint64_t upload = options.maxUploadBytes + 1024 * 1024;
    return upload > Service::FormPayloadLimit ? upload : Service::FormPayloadLimit;
}

std::string urlHost(const std::string& host)
{
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}
} // namespace

Service::Service(const ServiceOptions& options)
    : m_options(options), m_dataDir(options.dataDir),
      m_signing(m_dataDir.signatureSecret(options.signatureSecretFile)),
      m_store(std::make_unique<SqliteServiceStore>(m_dataDir.databasePath().string())),
      m_files(m_dataDir.filesDir(), m_dataDir.incomingDir()), m_mailer(makeMailer(options, m_dataDir)),
      m_failures(FailureLimit, FailureWindow), m_creations(CreationLimit, CreationWindow),
      m_tokens(*m_store, m_clock),
      m_accounts(*m_store, m_tokens, m_hasher, *m_mailer, m_failures, m_creations, m_clock),
      m_records(*m_store, m_files, m_cache), m_uploads(*m_store, m_files, m_tokens, options.maxUploadBytes),
      m_tls(options.tlsEnabled() ? std::make_unique<TlsContext>(options.tlsCertFile, options.tlsKeyFile)
                                 : nullptr),
      m_server(m_tls ? m_tls->get() : nullptr),
      m_routes(Routes::Parts{*m_store, m_signing, m_accounts, m_tokens, m_records, m_uploads, m_files,
                             m_clock, VersionInfoSource::load(options.versionInfoFile),
                             payloadLimit(options)})
{
    if (m_clock.isShifted()) {
        ServiceLog::warning(
            "the clock is shifted by the file in KAVIRA_SERVICE_TEST_CLOCK_FILE (tests only)");
    }
    m_files.clearIncoming();
    const int purged = m_store->purgeExpiredTokens(m_clock.now() - Tokens::Lifetime);
    if (purged > 0) {
        ServiceLog::info("removed " + std::to_string(purged) + " expired sign-in tokens");
    }

    const std::size_t threads = options.threads;
    m_server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    m_server.set_tcp_nodelay(true);
    // cpp-httplib also sets SO_REUSEPORT, which would let a second instance share the port unnoticed.
    m_server.set_socket_options([](socket_t sock) {
        const int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    m_server.set_keep_alive_max_count(1000);
    m_server.set_keep_alive_timeout(5);
    m_server.set_read_timeout(30);
    m_server.set_write_timeout(30);
    m_server.set_payload_max_length(static_cast<std::size_t>(payloadLimit(options)));
    m_routes.install(m_server);
}

Service::~Service() = default;

int Service::run()
{
    struct Finished
    {
        std::atomic<bool>& flag;
        ~Finished() { flag = true; }
    } finished{m_runFinished};

    const std::string& host = m_options.listenHost;
    int port = m_options.listenPort;
    if (port == 0) {
        port = m_server.bind_to_any_port(host);
    } else if (!m_server.bind_to_port(host, port)) {
        port = -1;
    }
    if (port <= 0) {
        ServiceLog::error("cannot listen on " + urlHost(host) + ":" + std::to_string(m_options.listenPort));
        return 1;
    }
    m_server.raiseListenBacklog(1024);
    const std::string url =
        std::string(m_tls ? "https" : "http") + "://" + urlHost(host) + ":" + std::to_string(port) + "/";
    // The kernel queues connections from here on, so the address is usable as soon as it is printed.
    std::printf("listening on %s\n", url.c_str());
    std::fflush(stdout);
    ServiceLog::info("serving " + url + " from " + m_dataDir.root().string() + "; mail " +
                     (m_options.smtpEnabled() ? "by SMTP" : "to " + m_dataDir.outboxDir().string()));
    if (m_stopRequested) {
        return 0;
    }
    const bool served = m_server.listen_after_bind();
    ServiceLog::info("stopped");
    return served || m_stopRequested ? 0 : 1;
}

void Service::stop()
{
    m_stopRequested = true;
    // stop() only takes effect once the server runs; run() checks the flag before it starts.
    while (!m_server.is_running() && !m_runFinished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_server.stop();
}

} // namespace kavira::service
