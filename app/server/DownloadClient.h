#pragma once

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
    static DownloadClient& instance();

    // GETs url and writes the body to targetPath, replacing an existing file only once the whole
    // body has arrived (a failed download leaves the old file as it was). Success gives body 1,
    // ok and code 0. Throws LocalFileError when the file cannot be written.
    QCoro::Task<ExchangeOutcome> download(QUrl url, QString targetPath);

    void setInactivityTimeout(std::chrono::milliseconds timeout) { m_inactivityTimeout = timeout; }

    DownloadClient(const DownloadClient&) = delete;
    DownloadClient& operator=(const DownloadClient&) = delete;

private:
    DownloadClient() = default;
    QNetworkAccessManager& manager();

    QPointer<QNetworkAccessManager> m_manager;
    std::chrono::milliseconds m_inactivityTimeout{30000};
};

} // namespace kavira
