#include "server/DownloadClient.h"

#include "server/HttpExchange.h"
#include "server/LocalFileError.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSaveFile>

#include <memory>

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
    auto file = std::make_unique<QSaveFile>(targetPath);
    if (!file->open(QIODevice::WriteOnly)) {
        throw LocalFileError("cannot write " + targetPath.toStdString() + ": " +
                             file->errorString().toStdString());
    }
    QNetworkRequest request(url);
    // Without this Qt would ask for gzip and decode it, and the announced length would not be the
    // length of the bytes written.
    request.setRawHeader("Accept-Encoding", "identity");
    auto pending = HttpExchange::run(manager(), std::move(request), QByteArrayLiteral("GET"), nullptr,
                                     m_limits, file.get());
    const HttpExchange::Outcome outcome = co_await pending;
    if (const auto* failure = std::get_if<TransportFailure>(&outcome)) {
        co_return *failure; // the temporary file goes with the QSaveFile
    }
    if (!file->commit()) {
        throw LocalFileError("cannot write " + targetPath.toStdString() + ": " +
                             file->errorString().toStdString());
    }
    co_return TransportResult{QJsonValue(1), true, 0};
}

} // namespace kavira
