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
#include "shell/KillPoint.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "store/VaultDatabase.h"
#include "sync/ServerDirectory.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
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
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kavira {

namespace {

const QString kSyncError = QStringLiteral("sync error");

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

// The flushes of the batches (one at a time) run here, not on the global pool: they wait on the
// disk, not on a core.
QThreadPool& diskPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool(QCoreApplication::instance());
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

// Why a downloaded file may not replace the attachment, or nothing when it may. Attachment files
// are encrypted with the vault's key, so a good one decrypts with it: a whole number of blocks and
// valid padding, which only the length and the last two blocks decide (a page of HTML, random
// bytes, a body cut short and a file of another vault fail). The download hands over both, so the
// file is not read back.
std::optional<QString> refusalOf(const DownloadClient::BodyEnd& end, const QString& secret)
{
    try {
        FieldCipher::checkCiphertextEnd(end.lastBytes, end.size, secret);
    } catch (const CipherError& error) {
        return QStringLiteral("the download does not decrypt with this vault's key (%1)")
            .arg(QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

// Puts the bytes of a batch's part files on disk, before the transaction that names them, or says
// why it could not. On Linux one syncfs() of the file system that holds the vault's folder writes
// them all (and whatever else waits to be written there) with one flush of the device, where a
// flush of each file would flush the device once per file; elsewhere each file is flushed.
QCoro::Task<std::optional<QString>> flushedToDisk(QStringList parts, QString directory)
{
    return runOffThread(&diskPool(), [parts, directory]() -> std::optional<QString> {
        const auto failed = [](const QString& what) {
            return QStringLiteral("cannot write the downloads to disk (%1): ").arg(what) +
                   QString::fromLocal8Bit(std::strerror(errno));
        };
#ifdef Q_OS_LINUX
        Q_UNUSED(parts);
        const int folder =
            ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            return failed(QStringLiteral("opening the folder"));
        }
        const bool synced = ::syncfs(folder) == 0;
        const int error = errno;
        ::close(folder);
        errno = error;
        if (!synced) {
            return failed(QStringLiteral("syncfs"));
        }
#else
        Q_UNUSED(directory);
        for (const QString& part : parts) {
            // Opened for writing (nothing is written): Windows flushes only a handle that may write.
            QFile file(part);
            if (!file.open(QIODevice::ReadWrite)) {
                return QStringLiteral("cannot write the downloads to disk: ") + file.errorString();
            }
#ifdef Q_OS_WIN
            const bool synced = ::_commit(file.handle()) == 0;
#else
            const bool synced = ::fdatasync(file.handle()) == 0;
#endif
            if (!synced) {
                return failed(QStringLiteral("flushing a file"));
            }
        }
#endif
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

// The downloads of one pass, shared by the transfers in flight and the batches (all on the UI
// thread).
struct Downloads
{
    QList<FileTransfer> files;
    // Runs from the start of the downloads; the time the last batch began (see batchReady).
    QElapsedTimer clock;
    qint64 lastBatchBegan = 0;
    QByteArray segment;
    qsizetype next = 0;    // the next file to start
    qsizetype done = 0;    // files finished, moved or not
    qsizetype arrived = 0; // files whole in their part file (for the kill points of the tests)
    qsizetype checked = 0; // files checked
    // Checked part files waiting for a batch; part files downloading.
    QList<SyncStore::FinishedDownload> finished;
    // Per entry, its files of this pass not yet checked or given up: an entry's files go in place
    // in one batch, so a stop never leaves it with some of them new and some old.
    QHash<QString, int> unfinishedOfEntry;
    QStringList partsInFlight;
    // The runs of batches started, awaited before the downloads end.
    std::vector<QCoro::Task<void>> batchRuns;
    // A batch is being put in place; whatever is checked meanwhile waits for the next one.
    bool committing = false;
    // The first failure that stops the pass (the user changed, a batch could not be written).
    std::exception_ptr failure;
};

// Puts finished downloads in place, at most this many in one transaction (a longer job would hold
// up the window's own queries behind it on the SQL worker).
constexpr qsizetype kMostPerBatch = 256;

// Puts the finished downloads in place: their bytes on disk first, then one transaction; those the
// entry no longer takes stay unsettled. A batch whose files could not be written to disk is given
// up (the next pass downloads them again); a failed transaction stops the pass.
QCoro::Task<void> commitBatch(Downloads& downloads, SyncSession& session)
{
    QList<SyncStore::FinishedDownload> batch;
    QList<SyncStore::FinishedDownload> waiting;
    for (const SyncStore::FinishedDownload& download : std::as_const(downloads.finished)) {
        const bool ready = downloads.unfinishedOfEntry.value(download.transfer.guid) == 0;
        (ready && batch.size() < kMostPerBatch ? batch : waiting).append(download);
    }
    if (batch.isEmpty()) {
        co_return;
    }
    session.requireSameUser();
    downloads.finished = waiting;
    downloads.lastBatchBegan = downloads.clock.elapsed();
    QStringList parts;
    parts.reserve(batch.size());
    for (const SyncStore::FinishedDownload& download : std::as_const(batch)) {
        parts.append(download.partPath);
    }
    auto flushing = flushedToDisk(parts, session.writeContext.userDirectory);
    const std::optional<QString> notFlushed = co_await flushing;
    // The user may have changed while the flush ran: then the batch goes, as one not flushed.
    if (notFlushed || !session.sameUser()) {
        if (notFlushed) {
            AppLog::instance().log(
                kSyncError,
                QStringLiteral("%1 attachments not put in place: %2").arg(batch.size()).arg(*notFlushed));
            session.noteFailure(translate(LocaleKey::SyncLocalError));
        }
        for (const SyncStore::FinishedDownload& download : std::as_const(batch)) {
            QFile::remove(download.partPath);
            session.unsettled.insert(download.transfer.guid);
        }
        session.requireSameUser();
        co_return;
    }
    std::optional<QStringList> kept;
    try {
        auto committing = SyncStore::commitDownloads(session.vault, batch, session.writeContext);
        kept = co_await committing;
    } catch (...) {
        // commitDownloads deleted the batch's part files.
        for (const SyncStore::FinishedDownload& download : std::as_const(batch)) {
            session.unsettled.insert(download.transfer.guid);
        }
        throw;
    }
    for (const SyncStore::FinishedDownload& download : batch) {
        if (!kept->contains(download.transfer.file)) {
            qDebug().noquote() << "download not applied, the entry changed here:" << download.transfer.file;
            session.unsettled.insert(download.transfer.guid);
        }
    }
}

// While files still arrive quickly, a batch waits until this many are ready: each batch is a
// flush and a transaction, and with smaller ones the SQL worker was the busiest thread of a
// pass. On a slow network it waits no longer than kLongestBatchIntervalMs after the last batch
// began (looked at whenever a file is checked), so files still go in place as they arrive.
constexpr qsizetype kLeastPerBatch = 64;
constexpr qint64 kLongestBatchIntervalMs = 200;

// Whether a batch may start: enough checked files whose entries have no file still on its way (any
// one once the last file of the pass has ended or the batch has waited long enough).
bool batchReady(const Downloads& downloads)
{
    const auto ready =
        std::count_if(downloads.finished.cbegin(), downloads.finished.cend(),
                      [&downloads](const SyncStore::FinishedDownload& download) {
                          return downloads.unfinishedOfEntry.value(download.transfer.guid) == 0;
                      });
    const bool allEnded = downloads.done == downloads.files.size();
    const bool waitedLongEnough =
        downloads.clock.elapsed() - downloads.lastBatchBegan >= kLongestBatchIntervalMs;
    return ready >= (allEnded || waitedLongEnough ? 1 : kLeastPerBatch);
}

// One file of the pass is done with, moved or not.
void fileEnded(Downloads& downloads, const FileTransfer& transfer)
{
    --downloads.unfinishedOfEntry[transfer.guid];
    ++downloads.done;
    EventBus::instance().publish(BusyNotice{
        AttachmentTransfer::progressText(LocaleKey::SyncDownload, downloads.done, downloads.files.size())});
}

// Group commit: puts in place everything checked so far, and again whatever was checked while that
// batch ran, until not enough is ready (see batchReady); the last file of the pass puts the rest in
// place. So the batches grow while the disk is slow, and no download waits for one. A failure stops
// the pass (kept in downloads.failure).
QCoro::Task<void> commitWaiting(Downloads& downloads, SyncSession& session)
{
    downloads.committing = true;
    try {
        while (!downloads.failure && batchReady(downloads)) {
            auto committing = commitBatch(downloads, session);
            co_await committing;
        }
    } catch (...) {
        if (!downloads.failure) {
            downloads.failure = std::current_exception();
        }
    }
    downloads.committing = false;
}

// Starts putting checked files in place, unless a batch runs already (it takes them next) or too
// few are ready.
void startBatchesIfReady(Downloads& downloads, SyncSession& session)
{
    if (!downloads.committing && !downloads.failure && batchReady(downloads)) {
        downloads.batchRuns.push_back(commitWaiting(downloads, session));
    }
}

// An arrived part file: checked, then waiting for a batch, or deleted.
void checkDownload(Downloads& downloads, SyncSession& session, const FileTransfer& transfer,
                   const QString& part, const DownloadClient::BodyEnd& bodyEnd)
{
    downloads.partsInFlight.removeOne(part);
    if (const std::optional<QString> refusal = refusalOf(bodyEnd, SignedInUser::masterPassword())) {
        QFile::remove(part);
        AppLog::instance().log(
            kSyncError, QStringLiteral("attachment %1 not put in place: %2").arg(transfer.file, *refusal));
        session.noteFailure(translate(LocaleKey::ReplyUnreadable));
        session.unsettled.insert(transfer.guid);
    } else {
        downloads.finished.append({transfer, part});
        ++downloads.checked;
        KAVIRA_KILL_POINT("download", "checked", static_cast<int>(downloads.checked));
    }
    fileEnded(downloads, transfer);
    startBatchesIfReady(downloads, session);
}

// One transfer in flight: takes the next file until none is left or the pass stops, and checks
// each arrived file.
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
            DownloadClient::BodyEnd bodyEnd;
            try {
                // The part file is this pass's own name: the body goes straight into it.
                auto pending = ApiTransport::downloadFile(downloadUrl(downloads.segment, transfer.file), part,
                                                          DownloadClient::OldFile::NoneToKeep, &bodyEnd);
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
            if (result && result->ok && !downloads.failure) {
                ++downloads.arrived;
                KAVIRA_KILL_POINT("download", "arrived", static_cast<int>(downloads.arrived));
                session.requireSameUser();
                checkDownload(downloads, session, transfer, part, bodyEnd);
                continue;
            }
            if (result && result->ok) {
                QFile::remove(part); // arrived after the pass stopped
            }
            downloads.partsInFlight.removeOne(part);
            session.unsettled.insert(transfer.guid);
            fileEnded(downloads, transfer);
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
    // Several transfers in flight (the network's round trips overlap); each arrived file is checked
    // and flushed on the disk pool while its transfer takes the next one. Checked files are put in
    // place in batches: each batch is one database transaction, so the vault syncs once per batch
    // instead of once per file.
    Downloads downloads;
    downloads.files = std::move(files);
    downloads.segment = segment.value_or(QByteArray());
    downloads.clock.start();
    for (const FileTransfer& transfer : std::as_const(downloads.files)) {
        ++downloads.unfinishedOfEntry[transfer.guid];
    }
    std::vector<QCoro::Task<void>> transfers;
    const qsizetype parallel = std::min<qsizetype>(n, std::max(1, s_transfersInFlight));
    for (qsizetype i = 0; i < parallel; ++i) {
        transfers.push_back(downloadLoop(downloads, session));
    }
    for (QCoro::Task<void>& transfer : transfers) {
        co_await std::move(transfer); // each catches its own failure into downloads.failure
    }
    // No file arrives any more (so no run of batches starts); one may still be going.
    for (QCoro::Task<void>& run : downloads.batchRuns) {
        co_await std::move(run);
    }
    if (!downloads.failure && !downloads.finished.isEmpty()) {
        auto committing = commitWaiting(downloads, session); // keeps its failure in downloads.failure
        co_await committing;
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
