#include "CrashHook.h"
#include "Service.h"
#include "ServiceLog.h"
#include "ServiceOptions.h"
#include "StoreMigration.h"

#include <csignal>
#include <cstdlib>
#include <curl/curl.h>
#include <iostream>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace kavira::service;

namespace {
// Every open connection holds a descriptor: allow as many as the system lets this process have.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// kavira-service migrate --from DATA_DIR --to postgresql://... (or KAVIRA_DATABASE_URL).
int migrate(const std::vector<std::string>& arguments)
{
    std::string from;
    std::string to;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if ((arguments[i] == "--from" || arguments[i] == "--to") && i + 1 < arguments.size()) {
            (arguments[i] == "--from" ? from : to) = arguments[i + 1];
            ++i;
        } else {
            from.clear();
            break;
        }
    }
    if (const char* url = std::getenv("KAVIRA_DATABASE_URL"); to.empty() && url) {
        to = url;
    }
    if (from.empty() || (to.rfind("postgresql://", 0) != 0 && to.rfind("postgres://", 0) != 0)) {
        std::cerr << "usage: kavira-service migrate --from DATA_DIR --to postgresql://...\n";
        return 2;
    }
    try {
        const StoreMigration::Summary copied = StoreMigration::run(from, to);
        std::cout << "migrated " << copied.accounts << " accounts, " << copied.tokens << " sign-in tokens, "
                  << copied.folders << " folders, " << copied.items << " entries and " << copied.files
                  << " attachment files (" << copied.fileBytes << " bytes); counts and checksums match\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kavira-service migrate: " << e.what() << "\n";
        return 1;
    }
}

#ifdef KAVIRA_SERVICE_TEST_HOOKS
// The tests' build dies at the named point of KAVIRA_SERVICE_TEST_CRASH_AT, as a power cut would.
void armCrashHook()
{
    const char* point = std::getenv("KAVIRA_SERVICE_TEST_CRASH_AT");
    if (!point || !*point) {
        return;
    }
    ServiceLog::warning(std::string("this build dies at the point \"") + point + "\" (tests only)");
    CrashHook::install([wanted = std::string(point)](std::string_view reached) {
        if (reached == wanted) {
            std::raise(SIGKILL);
        }
    });
}
#endif
} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    // Database, secret, outbox and attachment files are for this user only.
    ::umask(077);
    // SIGTERM and SIGINT are taken by a watcher thread with sigwait, which stops the server outside any
    // signal handler. Every thread started later inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (argc > 1 && std::string(argv[1]) == "migrate") {
        return migrate(std::vector<std::string>(argv + 2, argv + argc));
    }
    ServiceOptions options;
    try {
        options = ServiceOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const OptionsError& e) {
        std::cerr << "kavira-service: " << e.what() << "\n\n" << ServiceOptions::usage();
        return 2;
    }
    if (options.showHelp) {
        std::cout << ServiceOptions::usage();
        return 0;
    }
    raiseDescriptorLimit();
#ifdef KAVIRA_SERVICE_TEST_HOOKS
    armCrashHook();
#endif

    curl_global_init(CURL_GLOBAL_DEFAULT);
    int exitCode = 1;
    try {
        Service service(options);
        std::thread watcher([&service, &stopSignals] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            service.stop();
        });
        exitCode = service.run();
        if (!service.stopRequested()) {
            // The server ended on its own: wake the watcher so it can be joined.
            pthread_kill(watcher.native_handle(), SIGTERM);
        }
        watcher.join();
    } catch (const std::exception& e) {
        ServiceLog::error(std::string("kavira-service cannot start: ") + e.what());
        exitCode = 1;
    }
    curl_global_cleanup();
    return exitCode;
}
