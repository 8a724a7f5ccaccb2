#pragma once

#include "Accounts.h"
#include "AttachmentStore.h"
#include "AttachmentUploads.h"
#include "DataDirectory.h"
#include "DirectoryCache.h"
#include "FileStore.h"
#include "HttpServer.h"
#include "Mailer.h"
#include "PasswordHasher.h"
#include "RateLimiter.h"
#include "Records.h"
#include "Routes.h"
#include "ServiceClock.h"
#include "ServiceOptions.h"
#include "ServiceStore.h"
#include "Signing.h"
#include "TlsContext.h"
#include "Tokens.h"

#include <atomic>
#include <memory>

namespace kavira::service {

// The whole service, built from the command line: data folder, store, mail, accounts, records, files
// and the HTTP server. run() serves until stop() is called from another thread.
class Service
{
public:
    static constexpr std::size_t FailureLimit = 10;
    static constexpr double FailureWindow = 15 * 60;
    static constexpr std::size_t CreationLimit = 20;
    static constexpr double CreationWindow = 60 * 60;

    explicit Service(const ServiceOptions& options);
    ~Service();

    // Binds, prints "listening on URL" on standard output, and serves. Gives the exit code.
    int run();
    // Thread-safe, also before run(): requests in flight finish first (within a few seconds).
    void stop();
    bool stopRequested() const { return m_stopRequested; }

private:
    ServiceOptions m_options;
    ServiceClock m_clock;
    DataDirectory m_dataDir;
    Signing m_signing;
    std::unique_ptr<ServiceStore> m_store;
    FileStore m_files;
    std::unique_ptr<AttachmentStore> m_attachments;
    DirectoryCache m_cache;
    PasswordHasher m_hasher;
    std::unique_ptr<Mailer> m_mailer;
    std::unique_ptr<AttemptLimiter> m_failures;
    std::unique_ptr<AttemptLimiter> m_creations;
    Tokens m_tokens;
    Accounts m_accounts;
    Records m_records;
    AttachmentUploads m_uploads;
    std::unique_ptr<TlsContext> m_tls;
    Routes m_routes;
    HttpServer m_server;
    std::atomic<bool> m_stopRequested{false};
};

} // namespace kavira::service
