/*
 * Downloads a URL into a local file through either libcurl or Qt, with the same contract for both.
 * download() picks the backend; a transport failure comes back as the outcome, while trouble with
 * the local file is thrown as LocalFileError. Both backends work under m_limits and can write to a
 * ".download" sibling that is renamed over the target once the body is whole.
 */
#include "server/DownloadClient.h"

#include "server/HttpExchange.h"
#include "server/LocalFileError.h"

#ifdef KAVIRA_CURL_DOWNLOADS
#include "server/CurlDownloads.h"

#include <qcoro/qcorofuture.h>
#endif

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

namespace kavira {

DownloadClient& DownloadClient::instance()
{
    static DownloadClient client;
    return client;
}

// Made on first use and owned by the application object. Qt wants parent and child in one thread,
// so the first call belongs on the application's thread.
QNetworkAccessManager& DownloadClient::manager()
{
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *m_manager;
}

bool DownloadClient::hasCurl()
{
#ifdef KAVIRA_CURL_DOWNLOADS
    return true;
#else
    return false;
#endif
}

// Without curl compiled in, a debug build asserts and a release build falls back to Qt. Downloads
// already under way keep the backend they began with.
void DownloadClient::setBackend(Backend backend)
{
    Q_ASSERT(backend == Backend::Qt || hasCurl());
    m_backend = hasCurl() ? backend : Backend::Qt;
}

void DownloadClient::releaseManager()
{
    delete m_manager.data();
#ifdef KAVIRA_CURL_DOWNLOADS
    // Joins the transfer thread; curl downloads still in flight resolve as Cancelled. A later
    // download starts the thread again.
    CurlDownloads::instance().shutdown();
#endif
}

// bodyEnd may be null; otherwise it is written after the transfer, so it must stay valid until the
// task finishes.
QCoro::Task<ExchangeOutcome> DownloadClient::download(QUrl url, QString targetPath, OldFile oldFile,
                                                      BodyEnd* bodyEnd)
{
    if (m_backend == Backend::Curl) {
        return downloadWithCurl(std::move(url), std::move(targetPath), oldFile, bodyEnd);
    }
    return downloadWithQt(std::move(url), std::move(targetPath), oldFile, bodyEnd);
}

QCoro::Task<ExchangeOutcome> DownloadClient::downloadWithCurl(QUrl url, QString targetPath, OldFile oldFile,
                                                              BodyEnd* bodyEnd)
{
#ifdef KAVIRA_CURL_DOWNLOADS
    // With KeepUntilWhole, "a.pdf" is first written as "a.pdf.download" and the old "a.pdf"
    // survives a failure. Otherwise the target itself is truncated at the start and deleted on
    // failure.
    const QString writtenPath =
        oldFile == OldFile::KeepUntilWhole ? targetPath + QStringLiteral(".download") : targetPath;
    QFuture<CurlDownloads::Result> pending =
        CurlDownloads::instance().start(url.toEncoded(), writtenPath, targetPath, m_limits);
    const CurlDownloads::Result result = co_await pending;
    // The transfer thread reports file errors as text, which becomes an exception only here, on
    // the awaiting side. It has already removed the partial file, so no cleanup is needed, unlike
    // in downloadWithQt().
    if (result.localError) {
        throw LocalFileError(*result.localError);
    }
    if (result.failure) {
        co_return *result.failure;
    }
    if (bodyEnd) {
        *bodyEnd = result.end;
    }
    co_return TransportResult{QJsonValue(1), true, 0, {}};
#else
    Q_UNUSED(url);
    Q_UNUSED(targetPath);
    Q_UNUSED(oldFile);
    Q_UNUSED(bodyEnd);
    throw LocalFileError("this build downloads through Qt only");
#endif
}

// The coroutine owns the QFile across the co_await because HttpExchange writes through a bare
// pointer to it. Each failure after opening has to remove the file here.
QCoro::Task<ExchangeOutcome> DownloadClient::downloadWithQt(QUrl url, QString targetPath, OldFile oldFile,
                                                            BodyEnd* bodyEnd)
{
    // Not QSaveFile: it flushes every file to disk on commit, and the caller syncs the files it keeps
    // in batches (or not at all).
    auto file = std::make_unique<QFile>(
        oldFile == OldFile::KeepUntilWhole ? targetPath + QStringLiteral(".download") : targetPath);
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
    // QFile buffers its writes, so a full disk may show up only now; close() returns no result to
    // check.
    if (!file->flush()) {
        const std::string error = file->errorString().toStdString();
        file->close();
        file->remove();
        throw LocalFileError("cannot write " + targetPath.toStdString() + ": " + error);
    }
    file->close();
    // For a 100-byte file the seek goes to 68 and 32 bytes are read; for a 10-byte file it goes to
    // 0 and all 10 are read.
    if (bodyEnd) {
        // HttpExchange keeps no copy of the body it writes: its end is read back from the file.
        if (!file->open(QIODevice::ReadOnly) ||
            !file->seek(std::max<qint64>(0, file->size() - BodyEnd::kLastBytes))) {
            const std::string error = file->errorString().toStdString();
            file->remove();
            throw LocalFileError("cannot read " + targetPath.toStdString() + ": " + error);
        }
        *bodyEnd = {file->size(), file->readAll()};
        file->close();
    }
    // Written in place, so there is nothing to rename.
    if (file->fileName() == targetPath) {
        co_return TransportResult{QJsonValue(1), true, 0, {}};
    }
    std::error_code error;
    // Replaces an existing target, which QFile::rename() would refuse to do. The file must be
    // closed by now, since Windows doesn't normally rename an open one.
    std::filesystem::rename(std::filesystem::path(file->fileName().toStdU16String()),
                            std::filesystem::path(targetPath.toStdU16String()), error);
    if (error) {
        file->remove();
        throw LocalFileError("cannot write " + targetPath.toStdString() + ": " + error.message());
    }
    co_return TransportResult{QJsonValue(1), true, 0, {}};
}

} // namespace kavira
