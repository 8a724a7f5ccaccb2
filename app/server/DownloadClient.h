#pragma once

#include "server/BodyEnd.h"
#include "server/HttpExchange.h"
#include "server/TransportFailure.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>

class QNetworkAccessManager;

namespace kavira {

// The second process-wide client, for attachment downloads only: no connectivity check and no
// reply wrapping. UI thread only.
//
// Two ways to the same outcome: libcurl on a thread of its own (CurlDownloads; the default where
// the build has libcurl: a small file costs a few system calls instead of Qt's ~150) and Qt's HTTP
// stack (HttpExchange; the Windows build's only one). Both keep the same limits and rules, and the
// tests run the hostile replies through both.
class DownloadClient
{
public:
    enum class Backend
    {
        Qt,
        Curl,
    };
    // What a download may do to the file at its target path before the body is whole.
    enum class OldFile
    {
        // Kept until the whole body has arrived (the body goes to "<target>.download" first).
        KeepUntilWhole,
        // The target is the caller's own scratch name: the body goes straight into it (one rename
        // less per file) and a failed download deletes it.
        NoneToKeep,
    };
    using BodyEnd = kavira::BodyEnd;
    // Whether this build has the libcurl way.
    static bool hasCurl();
    // Curl where the build has it.
    static Backend defaultBackend() { return hasCurl() ? Backend::Curl : Backend::Qt; }

    static constexpr std::chrono::milliseconds kDefaultInactivityTimeout{30000};
    // Long enough for the largest attachment at about 300 kbit/s.
    static constexpr std::chrono::milliseconds kDefaultDeadline{std::chrono::minutes(10)};
    // The largest file the service accepts (its default --max-upload-bytes, 20 MiB) plus what the
    // encryption adds to a file (PKCS#7 padding: at most one 16-byte block). No attachment of this
    // system is longer; a longer body is not one.
    static constexpr qint64 kLargestUpload = 20LL * 1024 * 1024;
    static constexpr qint64 kMaxDownloadBytes = kLargestUpload + 16;

    static DownloadClient& instance();

    // GETs url and streams the body into targetPath as it arrives, never holding it in memory.
    // The bytes go to "<targetPath>.download", which replaces targetPath only once the whole body
    // has arrived, so a failed download leaves the old file as it was (unless oldFile says there
    // is none to keep). Nothing is flushed to disk
    // here: a caller that keeps the file syncs it before anything names it (the synchronisation
    // does, in batches: see AttachmentTransfer and AttachmentCommit). The body is asked for
    // uncompressed, so its length is checked against the announced one. Success gives body 1, ok
    // and code 0, and fills bodyEnd where given (the caller's, alive until the download ends).
    // Throws LocalFileError when the file cannot be written.
    QCoro::Task<ExchangeOutcome> download(QUrl url, QString targetPath,
                                          OldFile oldFile = OldFile::KeepUntilWhole,
                                          BodyEnd* bodyEnd = nullptr);

    // Deletes the network manager and stops the libcurl thread now (see releaseNetworkManagers);
    // the next download makes new ones.
    void releaseManager();

    Backend backend() const { return m_backend; }
    // Tests pick either way (Curl only where hasCurl()).
    void setBackend(Backend backend);

    void setInactivityTimeout(std::chrono::milliseconds timeout) { m_limits.inactivity = timeout; }
    void setDeadline(std::chrono::milliseconds deadline) { m_limits.deadline = deadline; }
    void setMaxDownloadBytes(qint64 bytes) { m_limits.maxBodyBytes = bytes; }
    // The defaults above again (limits and way).
    void resetLimits()
    {
        m_limits = defaultLimits();
        m_backend = defaultBackend();
    }

    DownloadClient(const DownloadClient&) = delete;
    DownloadClient& operator=(const DownloadClient&) = delete;

private:
    DownloadClient() = default;
    QNetworkAccessManager& manager();
    static HttpExchange::Limits defaultLimits()
    {
        return {kDefaultInactivityTimeout, kDefaultDeadline, kMaxDownloadBytes};
    }

    QCoro::Task<ExchangeOutcome> downloadWithQt(QUrl url, QString targetPath, OldFile oldFile,
                                                BodyEnd* bodyEnd);
    QCoro::Task<ExchangeOutcome> downloadWithCurl(QUrl url, QString targetPath, OldFile oldFile,
                                                  BodyEnd* bodyEnd);

    QPointer<QNetworkAccessManager> m_manager;
    HttpExchange::Limits m_limits = defaultLimits();
    Backend m_backend = defaultBackend();
};

} // namespace kavira
