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
// not. Runs off the UI thread (a file may be 20 MiB).
QCoro::Task<std::optional<QString>> refusalOf(const QString& partPath, const QString& secret)
{
    return runOffThread(QThreadPool::globalInstance(), [partPath, secret]() -> std::optional<QString> {
        QFile file(partPath);
        if (!file.open(QIODevice::ReadOnly)) {
            return QStringLiteral("cannot read the download: ") + file.errorString();
        }
        try {
            FieldCipher::decryptBytes(file.readAll(), secret);
        } catch (const CipherError& error) {
            return QStringLiteral("the download does not decrypt with this vault's key (%1)")
                .arg(QString::fromUtf8(error.what()));
        }
        return std::nullopt;
    });
}

} // namespace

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

QCoro::Task<void> AttachmentTransfer::downloadFiles(QList<FileTransfer> files,
                                                    std::optional<QString> userGuid, SyncSession& session)
{
    const qsizetype n = files.size();
    const std::optional<QByteArray> segment =
        userGuid ? ServerDirectory::addressSegment(*userGuid) : std::optional<QByteArray>();
    const bool addressable = segment.has_value();
    if (n > 0 && !addressable) {
        // Percent-encoded, so that no control character of the server's reaches the log.
        const QString text =
            QStringLiteral("the server's account id \"%1\" cannot name a download; "
                           "attachments not downloaded")
                .arg(QString::fromLatin1(QUrl::toPercentEncoding(userGuid.value_or(QString()).left(64))));
        AppLog::instance().log(kSyncError, text);
        session.noteFailure(translate(LocaleKey::ReplyUnreadable));
    }
    // Finished downloads are put in place in batches: each batch is one database transaction, so
    // the disk syncs once per batch instead of once per file.
    QList<SyncStore::FinishedDownload> finished;
    QString checking; // a part file being checked, not yet in finished
    try {
        for (qsizetype i = 0; i < n; ++i) {
            const FileTransfer& transfer = files.at(i);
            session.requireSameUser();
            if (addressable) {
                const QString target = session.writeContext.userDirectory + QLatin1Char('/') + transfer.file;
                const QString part = target + QStringLiteral(".part");
                std::optional<TransportResult> result;
                try {
                    auto pending = ApiTransport::downloadFile(downloadUrl(*segment, transfer.file), part);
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
                bool usable = result && result->ok;
                if (usable) {
                    checking = part;
                    session.requireSameUser();
                    auto reading = refusalOf(part, SignedInUser::masterPassword());
                    const std::optional<QString> refusal = co_await reading;
                    checking.clear();
                    if (refusal) {
                        usable = false;
                        QFile::remove(part);
                        AppLog::instance().log(kSyncError,
                                               QStringLiteral("attachment %1 not put in place: %2")
                                                   .arg(transfer.file, *refusal));
                        session.noteFailure(translate(LocaleKey::ReplyUnreadable));
                    }
                }
                if (usable) {
                    finished.append({transfer, part});
                } else {
                    session.unsettled.insert(transfer.guid);
                }
            } else {
                session.unsettled.insert(transfer.guid);
            }
            if (finished.size() >= kDownloadsPerCommit || (i + 1 == n && !finished.isEmpty())) {
                session.requireSameUser();
                auto committing = SyncStore::commitDownloads(session.vault, finished, session.writeContext);
                const QList<SyncStore::FinishedDownload> batch = finished;
                finished.clear();
                const QStringList kept = co_await committing;
                for (const SyncStore::FinishedDownload& download : batch) {
                    if (!kept.contains(download.transfer.file)) {
                        qDebug().noquote()
                            << "download not applied, the entry changed here:" << download.transfer.file;
                        session.unsettled.insert(download.transfer.guid);
                    }
                }
            }
            EventBus::instance().publish(BusyNotice{progressText(LocaleKey::SyncDownload, i + 1, n)});
        }
    } catch (...) {
        // The pass stops (the user changed, or a batch failed): parts not yet put in place go.
        for (const SyncStore::FinishedDownload& download : std::as_const(finished)) {
            QFile::remove(download.partPath);
        }
        if (!checking.isEmpty()) {
            QFile::remove(checking);
        }
        throw;
    }
}

} // namespace kavira
