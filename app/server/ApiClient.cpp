/*
 * Runs HTTP exchanges and sorts their replies into results and failures. Both get and post end in
 * exchange, which asks the connectivity source, sends through HttpExchange and then wraps the
 * reply according to its content type. Failures come back as values in ExchangeOutcome, so the
 * caller has to test which alternative it holds. The connectivity source, the limits and the
 * lazily made network manager are shared by the exchanges of the process.
 */
#include "server/ApiClient.h"

#include "server/HttpExchange.h"
#include "server/SystemConnectivity.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace kavira {

ApiClient& ApiClient::instance()
{
    static ApiClient client;
    return client;
}

ApiClient::ApiClient() : m_connectivity(std::make_shared<SystemConnectivity>()) {}

void ApiClient::setConnectivity(std::shared_ptr<Connectivity> connectivity)
{
    m_connectivity = connectivity ? std::move(connectivity) : std::make_shared<SystemConnectivity>();
}

QNetworkAccessManager& ApiClient::manager()
{
    // QPointer turns null when the manager is deleted, by releaseManager or with its parent, the
    // application object, so this test also notices a deleted manager and makes a new one.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *m_manager;
}

void ApiClient::releaseManager()
{
    delete m_manager.data();
}

bool ApiClient::isJsonContentType(const QByteArray& contentType)
{
    // "Application/Problem+JSON; charset=utf-8" becomes "application/problem+json" and matches the
    // suffix. An empty header splits into one empty piece, so first() is valid and the answer is
    // false.
    const QByteArray mime = contentType.split(';').first().trimmed().toLower();
    return mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
}

QCoro::Task<ExchangeOutcome> ApiClient::get(QNetworkRequest request, bool keepJson)
{
    return exchange(std::move(request), QByteArrayLiteral("GET"), nullptr, keepJson);
}

QCoro::Task<ExchangeOutcome> ApiClient::post(QNetworkRequest request, QHttpMultiPart* multipart)
{
    return exchange(std::move(request), QByteArrayLiteral("POST"), multipart, false);
}

ExchangeOutcome ApiClient::decodeJson(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        return TransportFailure{TransportFailure::Kind::UnreadableReply, true, std::nullopt,
                                QStringLiteral("the reply is not valid JSON: ") + error.errorString()};
    }
    const QJsonValue decoded =
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    return TransportResult{decoded, true, 200, {}};
}

QCoro::Task<ExchangeOutcome> ApiClient::exchange(QNetworkRequest request, QByteArray verb,
                                                 QHttpMultiPart* multipart, bool keepJson)
{
    if (m_connectivity->reportsNoConnection(request.url())) {
        // post handed over ownership and HttpExchange::run is not reached on this path, so the
        // body is freed here; for a GET it is null, which delete accepts.
        delete multipart;
        co_return TransportFailure{TransportFailure::Kind::ConnectionError, true, -1,
                                   QStringLiteral("no network connection")};
    }
    auto pending = HttpExchange::run(manager(), std::move(request), verb, multipart, m_limits);
    const HttpExchange::Outcome outcome = co_await pending;
    if (const auto* failure = std::get_if<TransportFailure>(&outcome)) {
        co_return *failure;
    }
    const auto& reply = std::get<HttpExchange::Reply>(outcome);
    // Tested before keepJson: a reply of another type becomes text even when the caller asked for
    // undecoded JSON.
    if (!isJsonContentType(reply.contentType)) {
        co_return TransportResult{QJsonValue(QString::fromUtf8(reply.body)), true, 200, {}};
    }
    if (keepJson) {
        co_return TransportResult{QJsonValue(QJsonValue::Undefined), true, 200, reply.body};
    }
    co_return decodeJson(reply.body);
}

} // namespace kavira
