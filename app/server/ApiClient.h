#pragma once

#include "server/Connectivity.h"
#include "server/TransportFailure.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QHttpMultiPart;
class QNetworkAccessManager;

namespace kavira {

// The process-wide client of the signed requests and the file uploads. Around every exchange:
//   1. before sending, the connectivity check: with no connection reported, nothing is sent and
//      the exchange fails as a connection error carrying the marker code -1;
//   2. after a reply with a status from 200 to 299, the wrapping into a TransportResult with the
//      decoded body (JSON when the reply declares a JSON content type, else text), ok and code 200.
// Every other reply is a failure (bad reply). Full URLs are passed; there is no base address, no
// retry. UI thread only.
class ApiClient
{
public:
    static constexpr std::chrono::milliseconds kDefaultInactivityTimeout{30000};

    static ApiClient& instance();

    QCoro::Task<ExchangeOutcome> get(QNetworkRequest request);
    // Takes multipart (deleted with the exchange).
    QCoro::Task<ExchangeOutcome> post(QNetworkRequest request, QHttpMultiPart* multipart);

    // nullptr restores the platform's connectivity service.
    void setConnectivity(std::shared_ptr<Connectivity> connectivity);
    // An exchange that moves no byte for this long ends as a time-out.
    void setInactivityTimeout(std::chrono::milliseconds timeout) { m_inactivityTimeout = timeout; }

    // "application/json", "text/json" and "...+json", with any parameters.
    static bool isJsonContentType(const QByteArray& contentType);

    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

private:
    ApiClient();

    QCoro::Task<ExchangeOutcome> exchange(QNetworkRequest request, QByteArray verb,
                                          QHttpMultiPart* multipart);
    QNetworkAccessManager& manager();

    // Created on first use as a child of the application object, so it goes before the event loop.
    QPointer<QNetworkAccessManager> m_manager;
    std::shared_ptr<Connectivity> m_connectivity;
    std::chrono::milliseconds m_inactivityTimeout = kDefaultInactivityTimeout;
};

} // namespace kavira
