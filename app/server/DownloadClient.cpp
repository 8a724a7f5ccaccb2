#include "server/DownloadClient.h"

#include "server/HttpExchange.h"
#include "server/LocalFileError.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSaveFile>

namespace kavira {

DownloadClient& DownloadClient::instance()
{
    static DownloadClient client;
    return client;
}

QNetworkAccessManager& DownloadClient::manager()
{
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *m_manager;
}

QCoro::Task<ExchangeOutcome> DownloadClient::download(QUrl url, QString targetPath)
{
    auto pending = HttpExchange::run(manager(), QNetworkRequest(url), QByteArrayLiteral("GET"), nullptr,
                                     m_inactivityTimeout);
    const HttpExchange::Outcome outcome = co_await pending;
    if (const auto* failure = std::get_if<TransportFailure>(&outcome)) {
        co_return *failure;
    }
    const QByteArray& body = std::get<HttpExchange::Reply>(outcome).body;
    QSaveFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
        throw LocalFileError("cannot write " + targetPath.toStdString() + ": " +
                             file.errorString().toStdString());
    }
    co_return TransportResult{QJsonValue(1), true, 0};
}

} // namespace kavira
