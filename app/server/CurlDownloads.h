#pragma once

#include "server/BodyEnd.h"
#include "server/HttpExchange.h"
#include "server/TransportFailure.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kavira {

// Attachment downloads over libcurl, on a thread of their own that runs every transfer of the
// process. Qt's HTTP stack costs about 150 system calls and a dozen thread wake-ups per small file
// (it reads each reply's status line and headers one byte per read); here a file costs a few reads
// and one write, and the awaiting thread is woken once, when the file is whole and renamed.
//
// Keeps every rule of HttpExchange for a body written to a file: the inactivity time-out and the
// overall deadline (both end as a receive time-out), the body cap (an announced length above it
// fails before any byte is written), the announced length, redirects followed only to https (at
// most kMaxRedirects), certificates and host names verified, no proxy taken from the environment,
// and no URL in a failure's message. The body of a reply outside 200-299 is counted against the
// cap and dropped. POSIX only: the Windows build downloads through Qt's stack.
class CurlDownloads
{
public:
    // Qt's default for a request.
    static constexpr int kMaxRedirects = 50;

    struct Result
    {
        // Neither: the file is whole at its target path.
        std::optional<TransportFailure> failure;
        // The file could not be written, renamed or closed (thrown as LocalFileError by the caller).
        std::optional<std::string> localError;
        // Of a whole file: how it ends.
        BodyEnd end{};
    };

    class Transfer;

    static CurlDownloads& instance();

    // Starts a GET of url whose 2xx body goes to writtenPath, renamed to targetPath (where that is
    // another name) once whole and checked; nothing is flushed to disk. A failure deletes writtenPath.
    // Any thread; the result always arrives, also when the engine is shut down first (as a
    // Cancelled failure).
    QFuture<Result> start(QByteArray url, QString writtenPath, QString targetPath,
                          HttpExchange::Limits limits);
    // Ends every transfer (as cancelled) and stops the thread; the next start makes a new one.
    void shutdown();

    CurlDownloads(const CurlDownloads&) = delete;
    CurlDownloads& operator=(const CurlDownloads&) = delete;
    ~CurlDownloads();

private:
    CurlDownloads() = default;
    void run();
    // Resolves the transfers handed over but never begun, as cancelled. Under m_mutex.
    void cancelIncoming();

    std::mutex m_mutex;
    // Handed to the transfer thread; taken by it under m_mutex.
    std::vector<std::shared_ptr<Transfer>> m_incoming;
    bool m_stopping = false;
    // The curl multi handle (void* keeps curl.h out of this header); made by the thread that starts
    // the transfer thread, used by that thread only, but for curl_multi_wakeup.
    void* m_multi = nullptr;
    std::thread m_thread;
};

} // namespace kavira
