#include "sync/AttachmentTransfer.h"

#include "protect/CipherError.h"
#include "protect/FieldCipher.h"
#include "server/ApiResponse.h"
#include "server/ApiTransport.h"
#include "server/LocalFileError.h"
#include "server/ReplyFormatError.h"
#include "server/ServiceConfig.h"
#include "session/OffThread.h"
#include "session/SignedInUser.h"
#include "shell/AppLog.h"
#include "shell/DecimalText.h"
#include "shell/EventBus.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "store/VaultDatabase.h"
#include "sync/ServerDirectory.h"

#include <QDebug>
#include <QFile>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kavira {

namespace {

const QString kSyncError = QStringLiteral("sync error");
constexpr qsizetype kDownloadsPerCommit = 16;

QUrl serviceUrl(const QString& path)
{
    return QUrl(ServiceConfig::current().serviceBaseAddress().toString() + path);
}

// "upload/<account id>/<file>" under the service's address, each segment percent-encoded.
QUrl downloadUrl(const QByteArray& accountSegment, const QString& file)
{
    return QUrl::fromEncoded(ServiceConfig::current().serviceBaseAddress().toEncoded() + "upload/" +
                                 accountSegment + '/' + QUrl::toPercentEncoding(file),
                             QUrl::StrictMode);
}

// Why a downloaded file may not replace the attachment, or nothing when it may. Attachment files
// are encrypted with the vault's key, so a good one decrypts with it: a whole number of blocks and
// valid padding. A page of HTML, random bytes, a body cut short and a file of another vault do
// not. A good one is also flushed to disk here, while other downloads still arrive: the batch that
// puts it in place must have it on disk before its transaction commits (AttachmentCommit syncs it
// again, then with nothing left to write). Runs off the UI thread (a file may be 20 MiB).
QCoro::Task<std::optional<QString>> refusalOf(const QString& partPath, const QString& secret)
{
    return runOffThread(QThreadPool::globalInstance(), [partPath, secret]() -> std::optional<QString> {
        // Opened for writing (nothing is written): Windows flushes only a handle that may write.
        QFile file(partPath);
        if (!file.open(QIODevice::ReadWrite)) {
            return QStringLiteral("cannot read the download: ") + file.errorString();
        }
        try {
            FieldCipher::decryptBytes(file.readAll(), secret);
        } catch (const CipherError& error) {
            return QStringLiteral("the download does not decrypt with this vault's key (%1)")
                .arg(QString::fromUtf8(error.what()));
        }
#ifdef Q_OS_WIN
        const bool synced = ::_commit(file.handle()) == 0;
#else
        const bool synced = ::fdatasync(file.handle()) == 0;
#endif
        if (!synced) {
            return QStringLiteral("cannot write the download to disk: ") +
                   QString::fromLocal8Bit(std::strerror(errno));
        }
        return std::nullopt;
    });
}

} // namespace

int AttachmentTransfer::s_transfersInFlight = AttachmentTransfer::kDefaultTransfersInFlight;

QString AttachmentTransfer::progressText(const char* key, qsizetype i, qsizetype n)
{
    return fillPlaceholder(translate(QLatin1String(key)), QStringLiteral("%1/%2").arg(i).arg(n));
}

QCoro::Task<void> AttachmentTransfer::uploadFiles(QList<FileTransfer> files, SyncSession& session)
{
    const qsizetype n = files.size();
    for (qsizetype i = 0; i < n; ++i) {
        FileTransfer& transfer = files[i];
        session.requireSameUser();
        transfer.email = session.userName();
        transfer.token = session.token();
        std::optional<SyncStore::Attachment> current;
        if (!session.heldBack.contains(transfer.guid)) {
            auto reading = SyncStore::attachment(session.vault, transfer.guid, transfer.kind);
            current = co_await reading;
        }
        if (session.heldBack.contains(transfer.guid)) {
            qDebug().noquote() << "file upload held back until the entry's newer record is applied:"
                               << transfer.file;
        } else if (!current || current->flag <= 0) {
            qDebug().noquote() << "file upload skipped, the entry no longer has it:" << transfer.file;
        } else {
            // The file as it lies now goes with the stamp the row has now.
            transfer.timestamp = current->stamp;
            const QString path = session.writeContext.userDirectory + QLatin1Char('/') + transfer.file;
            const RequestParams fields{{QStringLiteral("file"), transfer.file},
                                       {QStringLiteral("guid"), transfer.guid},
                                       {QStringLiteral("type"), transfer.type},
                                       {QStringLiteral("timestamp"), shortestDecimal(transfer.timestamp)}};
            std::optional<TransportResult> result;
            try {
                auto pending = session.postFile(serviceUrl(QStringLiteral("v2/api/apps/dataFileUpload")),
                                                fields, QStringLiteral("f"), path);
                result = co_await pending;
            } catch (const LocalFileError& error) {
                // One unreadable file must not hold up the others, in this pass or the next.
                AppLog::instance().log(
                    kSyncError,
                    QStringLiteral("attachment not uploaded: %1").arg(QString::fromStdString(error.what())));
            }
            if (result && !result->ok) {
                qDebug() << "file upload failed:" << result->code;
                session.noteFailure(ApiTransport::failureMessage(*result));
            } else if (result) {
                try {
                    const ApiResponse reply = ApiResponse::read(result->body);
                    if (reply.isRefused()) {
                        session.noteFailure(*reply.errorMessage);
                    } else {
                        const std::optional<int> count =
                            reply.data ? ApiResponse::integerField(*reply.data, QStringLiteral("count"))
                                       : std::nullopt;
                        qDebug().noquote() << "File upload! count =" << count.value_or(0);
                    }
                } catch (const ReplyFormatError& error) {
                    qDebug() << "file upload reply not understood:" << error.what();
                    session.noteFailure(translate(LocaleKey::ReplyUnreadable));
                }
            }
        }
        EventBus::instance().publish(BusyNotice{progressText(LocaleKey::SyncUpload, i + 1, n)});
    }
}

namespace {

// The downloads of one pass, shared by the transfers in flight (all on the UI thread).
struct Downloads
{
    QList<FileTransfer> files;
    QByteArray segment;
    qsizetype next = 0; // the next file to start
    qsizetype done = 0; // files finished, moved or not
    // Checked part files waiting for the next batch; the part file of each transfer in flight.
    QList<SyncStore::FinishedDownload> finished;
    QStringList partsInFlight;
    // The first failure that stops the pass (the user changed, a batch could not be written).
    std::exception_ptr failure;
};

// Puts the finished downloads in place (one transaction); those the entry no longer takes stay
// unsettled.
QCoro::Task<void> commitBatch(Downloads& downloads, SyncSession& session)
{
    const QList<SyncStore::FinishedDownload> batch = std::exchange(downloads.finished, {});
    session.requireSameUser();
    auto committing = SyncStore::commitDownloads(session.vault, batch, session.writeContext);
    const QStringList kept = co_await committing;
    for (const SyncStore::FinishedDownload& download : batch) {
        if (!kept.contains(download.transfer.file)) {
            qDebug().noquote() << "download not applied, the entry changed here:" << download.transfer.file;
            session.unsettled.insert(download.transfer.guid);
        }
    }
}

// One transfer in flight: takes the next file until none is left or the pass stops.
QCoro::Task<void> downloadLoop(Downloads& downloads, SyncSession& session)
{
    const qsizetype n = downloads.files.size();
    while (!downloads.failure && downloads.next < n) {
        const FileTransfer transfer = downloads.files.at(downloads.next++);
        const QString part =
            session.writeContext.userDirectory + QLatin1Char('/') + transfer.file + QStringLiteral(".part");
        try {
            session.requireSameUser();
            downloads.partsInFlight.append(part);
            std::optional<TransportResult> result;
            try {
                auto pending =
                    ApiTransport::downloadFile(downloadUrl(downloads.segment, transfer.file), part);
                result = co_await pending;
            } catch (const LocalFileError& error) {
                AppLog::instance().log(kSyncError, QString::fromStdString(error.what()));
                session.noteFailure(translate(LocaleKey::SyncLocalError));
            }
            if (result && !result->ok) {
                qDebug() << "file download failed:" << result->code;
                QFile::remove(part);
                session.noteFailure(ApiTransport::failureMessage(*result));
            }
            bool usable = result && result->ok && !downloads.failure;
            if (usable) {
                session.requireSameUser();
                auto reading = refusalOf(part, SignedInUser::masterPassword());
                const std::optional<QString> refusal = co_await reading;
                if (refusal) {
                    usable = false;
                    QFile::remove(part);
                    AppLog::instance().log(
                        kSyncError,
                        QStringLiteral("attachment %1 not put in place: %2").arg(transfer.file, *refusal));
                    session.noteFailure(translate(LocaleKey::ReplyUnreadable));
                }
            }
            downloads.partsInFlight.removeOne(part);
            if (usable && !downloads.failure) {
                downloads.finished.append({transfer, part});
            } else {
                session.unsettled.insert(transfer.guid);
            }
            ++downloads.done;
            if (downloads.finished.size() >= kDownloadsPerCommit) {
                auto committing = commitBatch(downloads, session);
                co_await committing;
            }
            EventBus::instance().publish(
                BusyNotice{AttachmentTransfer::progressText(LocaleKey::SyncDownload, downloads.done, n)});
        } catch (...) {
            // The pass stops: the other transfers end after their current file.
            if (!downloads.failure) {
                downloads.failure = std::current_exception();
            }
            session.unsettled.insert(transfer.guid);
        }
    }
}

} // namespace

QCoro::Task<void> AttachmentTransfer::downloadFiles(QList<FileTransfer> files,
                                                    std::optional<QString> userGuid, SyncSession& session)
{
    const qsizetype n = files.size();
    const std::optional<QByteArray> segment =
        userGuid ? ServerDirectory::addressSegment(*userGuid) : std::optional<QByteArray>();
    if (n > 0 && !segment) {
        // Percent-encoded, so that no control character of the server's reaches the log.
        const QString text =
            QStringLiteral("the server's account id \"%1\" cannot name a download; "
                           "attachments not downloaded")
                .arg(QString::fromLatin1(QUrl::toPercentEncoding(userGuid.value_or(QString()).left(64))));
        AppLog::instance().log(kSyncError, text);
        session.noteFailure(translate(LocaleKey::ReplyUnreadable));
        for (qsizetype i = 0; i < n; ++i) {
            session.unsettled.insert(files.at(i).guid);
            EventBus::instance().publish(BusyNotice{progressText(LocaleKey::SyncDownload, i + 1, n)});
        }
        co_return;
    }
    // Several transfers in flight (the network's round trips overlap, and the check of one file runs
    // while others arrive). Finished downloads are put in place in batches: each batch is one
    // database transaction, so the disk syncs once per batch instead of once per file.
    Downloads downloads;
    downloads.files = std::move(files);
    downloads.segment = segment.value_or(QByteArray());
    std::vector<QCoro::Task<void>> transfers;
    const qsizetype parallel = std::min<qsizetype>(n, std::max(1, s_transfersInFlight));
    for (qsizetype i = 0; i < parallel; ++i) {
        transfers.push_back(downloadLoop(downloads, session));
    }
    for (QCoro::Task<void>& transfer : transfers) {
        co_await std::move(transfer); // each catches its own failure into downloads.failure
    }
    if (!downloads.failure && !downloads.finished.isEmpty()) {
        try {
            auto committing = commitBatch(downloads, session);
            co_await committing;
        } catch (...) {
            downloads.failure = std::current_exception();
        }
    }
    if (downloads.failure) {
        // The pass stops (the user changed, or a batch failed): parts not yet put in place go.
        for (const SyncStore::FinishedDownload& download : std::as_const(downloads.finished)) {
            QFile::remove(download.partPath);
            session.unsettled.insert(download.transfer.guid);
        }
        for (const QString& part : std::as_const(downloads.partsInFlight)) {
            QFile::remove(part);
        }
        std::rethrow_exception(downloads.failure);
    }
}

} // namespace kavira
