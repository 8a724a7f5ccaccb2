#pragma once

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
class DownloadClient
{
public:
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
    // has arrived, so a failed download leaves the old file as it was. Nothing is flushed to disk
    // here: a caller that keeps the file syncs it before anything names it (the synchronisation
    // does, in batches: see AttachmentTransfer and AttachmentCommit). The body is asked for
    // uncompressed, so its length is checked against the announced one. Success gives body 1, ok
    // and code 0. Throws LocalFileError when the file cannot be written.
    QCoro::Task<ExchangeOutcome> download(QUrl url, QString targetPath);

    // Deletes the network manager now (see releaseNetworkManagers); the next download makes a new one.
    void releaseManager();

    void setInactivityTimeout(std::chrono::milliseconds timeout) { m_limits.inactivity = timeout; }
    void setDeadline(std::chrono::milliseconds deadline) { m_limits.deadline = deadline; }
    void setMaxDownloadBytes(qint64 bytes) { m_limits.maxBodyBytes = bytes; }
    // The defaults above again.
    void resetLimits() { m_limits = defaultLimits(); }

    DownloadClient(const DownloadClient&) = delete;
    DownloadClient& operator=(const DownloadClient&) = delete;

private:
    DownloadClient() = default;
    QNetworkAccessManager& manager();
    static HttpExchange::Limits defaultLimits()
    {
        return {kDefaultInactivityTimeout, kDefaultDeadline, kMaxDownloadBytes};
    }

    QPointer<QNetworkAccessManager> m_manager;
    HttpExchange::Limits m_limits = defaultLimits();
};

} // namespace kavira
