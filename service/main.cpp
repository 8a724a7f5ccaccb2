#include "Service.h"
#include "ServiceLog.h"
#include "ServiceOptions.h"

#include <csignal>
#include <curl/curl.h>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

using namespace kavira::service;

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
