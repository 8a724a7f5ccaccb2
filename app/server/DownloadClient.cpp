#include "server/DownloadClient.h"

#include "server/HttpExchange.h"
#include "server/LocalFileError.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>

#include <filesystem>
#include <memory>
#include <system_error>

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

void DownloadClient::releaseManager()
{
    delete m_manager.data();
}

QCoro::Task<ExchangeOutcome> DownloadClient::download(QUrl url, QString targetPath)
{
    // Not QSaveFile: it flushes every file to disk on commit, and the caller syncs the files it keeps
    // in batches (or not at all).
    auto file = std::make_unique<QFile>(targetPath + QStringLiteral(".download"));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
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
        file->close();
        file->remove();
        co_return *failure;
    }
    if (!file->flush()) {
        const std::string error = file->errorString().toStdString();
        file->close();
        file->remove();
        throw LocalFileError("cannot write " + targetPath.toStdString() + ": " + error);
    }
    file->close();
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(file->fileName().toStdU16String()),
                            std::filesystem::path(targetPath.toStdU16String()), error);
    if (error) {
        file->remove();
        throw LocalFileError("cannot write " + targetPath.toStdString() + ": " + error.message());
    }
    co_return TransportResult{QJsonValue(1), true, 0, {}};
}

} // namespace kavira
