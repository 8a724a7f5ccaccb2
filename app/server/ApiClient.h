#pragma once

#include "server/Connectivity.h"
#include "server/HttpExchange.h"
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
// retry. Every exchange has an inactivity time-out, an overall deadline and a cap on the reply's
// size (HttpExchange). UI thread only.
class ApiClient
{
public:
    static constexpr std::chrono::milliseconds kDefaultInactivityTimeout{30000};
    // Long enough to send the largest attachment (20 MiB) at about 300 kbit/s.
    static constexpr std::chrono::milliseconds kDefaultDeadline{std::chrono::minutes(10)};
    // The largest reply read. The largest replies are the stamps of every record and a fetch of
    // records: an entry travels as about 700 bytes of JSON with short texts (twenty keys, two
    // GUIDs, five stamps, seven Base64 ciphertexts), its stamps as about 200. 2 KiB per record for
    // 100,000 records leaves room for long notes; a longer reply is a broken or hostile server's.
    static constexpr qint64 kRecordBytesOnWire = 2048;
    static constexpr qint64 kMaxReplyBytes = 100000 * kRecordBytesOnWire;

    static ApiClient& instance();

    // With keepJson, a JSON reply's text goes undecoded into TransportResult::json (decodeJson
    // reads it later), for a reply whose caller has a faster reader of its own.
    QCoro::Task<ExchangeOutcome> get(QNetworkRequest request, bool keepJson = false);
    // Takes multipart (deleted with the exchange).
    QCoro::Task<ExchangeOutcome> post(QNetworkRequest request, QHttpMultiPart* multipart);

    // Deletes the network manager now (see releaseNetworkManagers); the next exchange makes a new one.
    void releaseManager();

    // nullptr restores the platform's connectivity service.
    void setConnectivity(std::shared_ptr<Connectivity> connectivity);
    // An exchange that moves no byte for this long ends as a time-out.
    void setInactivityTimeout(std::chrono::milliseconds timeout) { m_limits.inactivity = timeout; }
    // An exchange still running this long after it started ends as a time-out.
    void setDeadline(std::chrono::milliseconds deadline) { m_limits.deadline = deadline; }
    // A reply body longer than this (after decoding) ends the exchange as an unreadable reply.
    void setMaxReplyBytes(qint64 bytes) { m_limits.maxBodyBytes = bytes; }
    // The defaults above again.
    void resetLimits() { m_limits = defaultLimits(); }

    // "application/json", "text/json" and "...+json", with any parameters.
    static bool isJsonContentType(const QByteArray& contentType);
    // The body of a JSON reply, decoded: the object or array it holds, or an unreadable reply.
    static ExchangeOutcome decodeJson(const QByteArray& body);

    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

private:
    ApiClient();
    static HttpExchange::Limits defaultLimits()
    {
        return {kDefaultInactivityTimeout, kDefaultDeadline, kMaxReplyBytes};
    }

    QCoro::Task<ExchangeOutcome> exchange(QNetworkRequest request, QByteArray verb, QHttpMultiPart* multipart,
                                          bool keepJson);
    QNetworkAccessManager& manager();

    // Created on first use as a child of the application object, so it goes before the event loop.
    QPointer<QNetworkAccessManager> m_manager;
    std::shared_ptr<Connectivity> m_connectivity;
    HttpExchange::Limits m_limits = defaultLimits();
};

} // namespace kavira
