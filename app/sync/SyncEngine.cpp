#include "sync/SyncEngine.h"

#include "account/AccountOperations.h"
#include "attachments/AttachmentStore.h"
#include "server/ApiResponse.h"
#include "server/ApiTransport.h"
#include "server/ReplyFormatError.h"
#include "server/ServiceConfig.h"
#include "server/SystemConnectivity.h"
#include "session/SignedInUser.h"
#include "shell/AppLog.h"
#include "shell/DecimalText.h"
#include "shell/EventBus.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "store/SettingsRepository.h"
#include "store/VaultDatabase.h"
#include "store/VaultTime.h"
#include "sync/AttachmentTransfer.h"
#include "sync/Hundredths.h"
#include "sync/ServerChanges.h"
#include "sync/ServerDirectory.h"
#include "sync/SyncFailure.h"
#include "sync/SyncStore.h"
#include "sync/UploadJson.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <qcoro/qcorosignal.h>

#include <deque>
#include <exception>

namespace kavira {

namespace {

const QString kSyncError = QStringLiteral("sync error");

void logRejected(const QStringList& messages)
{
    for (const QString& message : messages) {
        AppLog::instance().log(kSyncError, message);
    }
}

// The reply of a record upload: accepted gives the count for the debug console, refused and
// unreadable replies are failures of the pass.
void readUploadReply(const TransportResult& result, const char* what, SyncSession& session)
{
    if (!result.ok) {
        qDebug() << what << "failed:" << result.code;
        session.noteFailure(ApiTransport::failureMessage(result));
        return;
    }
    try {
        const ApiResponse reply = ApiResponse::read(result.body);
        if (reply.isRefused()) {
            qDebug().noquote() << what << "error:" << *reply.errorMessage;
            session.noteFailure(*reply.errorMessage);
            return;
        }
        const std::optional<int> count =
            reply.data ? ApiResponse::integerField(*reply.data, QStringLiteral("count")) : std::nullopt;
        qDebug().noquote() << what << count.value_or(0);
    } catch (const ReplyFormatError& error) {
        qDebug() << what << "reply not understood:" << error.what();
        session.noteFailure(translate(LocaleKey::ReplyUnreadable));
    }
}

// How one kind of record goes up: the rows read for a batch of GUIDs, the form of the upload and
// where it goes.
struct RecordUpload
{
    QCoro::Task<QList<SqlRow>> (*readRows)(VaultHandle, QStringList);
    QString (*json)(const QList<SqlRow>&);
    const char* field;
    const char* path;
    const char* what; // names the upload in the log
};
const RecordUpload kFolderUpload{&SyncStore::folderRows, &UploadJson::folders, "classes",
                                 "v2/api/apps/dataClassUpload", "class to server"};
const RecordUpload kItemUpload{&SyncStore::itemRows, &UploadJson::items, "items",
                               "v2/api/apps/dataItemUpload", "item to server"};

// The upload requests of the records named by guids, perRequest records at a time, and their replies.
QCoro::Task<void> sendRecords(RecordUpload upload, QStringList guids, SyncSession& session,
                              qsizetype perRequest)
{
    for (qsizetype first = 0; first < guids.size(); first += perRequest) {
        auto reading = upload.readRows(session.vault, guids.mid(first, perRequest));
        const QList<SqlRow> rows = co_await reading;
        if (rows.isEmpty()) {
            continue;
        }
        const RequestParams params{{QString::fromLatin1(upload.field), upload.json(rows)}};
        auto sending = session.sendSigned(QString::fromLatin1(upload.path), params, true);
        const TransportResult result = co_await sending;
        readUploadReply(result, upload.what, session);
    }
}

// Part files of downloads that a pass ended by the process's end left behind; only passes write
// them, and one pass runs at a time.
void removeLeftoverParts(const QString& userDirectory)
{
    const QDir folder(userDirectory);
    for (const QString& name : folder.entryList({QStringLiteral("*.part")}, QDir::Files)) {
        if (AttachmentStore::isGuid(QStringView(name).left(36)) && !QFile::remove(folder.filePath(name))) {
            qDebug().noquote() << "cannot delete the leftover" << name;
        }
    }
}

// Sets the flag for the lifetime of one pass, whatever way the pass ends.
class RunningFlag
{
public:
    RunningFlag(bool& flag, std::function<void()> cleared) : m_flag(flag), m_cleared(std::move(cleared))
    {
        m_flag = true;
    }
    ~RunningFlag()
    {
        m_flag = false;
        m_cleared();
    }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& m_flag;
    std::function<void()> m_cleared;
};

} // namespace

SyncEngine& SyncEngine::instance()
{
    static SyncEngine engine;
    return engine;
}

SyncEngine::SyncEngine() : m_connectivity(std::make_shared<SystemConnectivity>()) {}

void SyncEngine::install()
{
    SyncTrigger::install(&instance());
}

void SyncEngine::setRequestLimits(qsizetype recordsPerUpload, qsizetype guidsPerFetch)
{
    m_recordsPerUpload = std::max<qsizetype>(1, recordsPerUpload);
    m_guidsPerFetch = std::max<qsizetype>(1, guidsPerFetch);
}

void SyncEngine::setConnectivity(std::shared_ptr<Connectivity> connectivity)
{
    m_connectivity = connectivity ? std::move(connectivity) : std::make_shared<SystemConnectivity>();
}

bool SyncEngine::newerAtHundredths(double a, double b)
{
    return hundredths::newer(a, b);
}

void SyncEngine::requestSync()
{
    // Runs on by itself; runSync catches everything, so nothing is lost by not awaiting it.
    runSync();
}

void SyncEngine::uploadFolders(const QStringList& guids)
{
    uploadFoldersDetached(guids);
}

void SyncEngine::notifyIfIdle()
{
    if (isIdle()) {
        Q_EMIT becameIdle();
    }
}

QCoro::Task<void> SyncEngine::waitUntilIdle()
{
    while (!isIdle()) {
        co_await qCoro(this, &SyncEngine::becameIdle);
    }
}

QCoro::Task<bool> SyncEngine::runSync()
{
    if (m_syncRunning) {
        co_return false;
    }
    QUrl target;
    try {
        target = ServiceConfig::current().serviceBaseAddress();
    } catch (const ServiceConfig::Error&) {
        // No configuration: the pass fails on its first request and says so.
    }
    if (m_connectivity->reportsNoConnection(target)) {
        co_return false;
    }
    const RunningFlag running(m_syncRunning, [this] { notifyIfIdle(); });
    ++m_passesStarted;
    EventBus::instance().publish(BusyNotice{translate(LocaleKey::SyncServer)});

    // The user reads plain words: the network's localised message, the server's own for a refusal,
    // or what part of the vault failed; the file log keeps the detail.
    std::optional<QString> reason;
    QString detail;
    bool credentialsRefused = false;
    try {
        auto pass = syncVault();
        reason = co_await pass;
        detail = reason.value_or(QString());
    } catch (const SyncFailure& error) {
        reason = error.reason();
        detail = QString::fromUtf8(error.what());
        credentialsRefused = error.credentialsRefused();
    } catch (const ReplyFormatError& error) {
        reason = translate(LocaleKey::ReplyUnreadable);
        detail = QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        reason = translate(LocaleKey::SyncLocalError);
        detail = QString::fromUtf8(error.what());
    } catch (...) {
        reason = translate(LocaleKey::SyncLocalError);
        detail = QStringLiteral("the synchronisation failed");
    }
    if (reason) {
        m_lastFailure = fillPlaceholder(translate(LocaleKey::SyncFailed), *reason);
        AppLog::instance().log(kSyncError, detail);
        EventBus::instance().publish(DoneNotice{*m_lastFailure, true});
        if (credentialsRefused) {
            // The service no longer takes what the user typed: the lock pane asks for it again
            // (after the toast that says why).
            AccountOperations::lockVault();
        }
    } else {
        m_lastFailure.reset();
        EventBus::instance().publish(DoneNotice{translate(LocaleKey::SyncDone), false});
    }
    co_return true;
}

QCoro::Task<std::optional<QString>> SyncEngine::syncAndWait()
{
    auto settling = waitUntilIdle();
    co_await settling;
    auto syncing = runSync();
    if (!co_await syncing) {
        co_return fillPlaceholder(translate(LocaleKey::SyncFailed), translate(LocaleKey::NetworkError));
    }
    auto finishing = waitUntilIdle();
    co_await finishing;
    co_return m_lastFailure;
}

QCoro::Task<std::optional<QString>> SyncEngine::syncVault()
{
    SyncSession session = SyncSession::begin();

    // Ask the server for the stamps of every record and attachment it holds (after a sign-in when
    // the vault was opened offline and no token is held), and read the vault's own stamps on the SQL
    // worker while the reply travels. Failures count in the order of the steps: the request's, the
    // reply's, then the vault's.
    auto signingIn = session.requireToken();
    co_await signingIn;
    auto asking = session.askStamps();
    std::optional<QCoro::Task<SyncStore::LocalSide>> reading;
    std::exception_ptr localFailure;
    try {
        session.requireSameUser();
        auto opening = VaultDatabase::instance().vault();
        session.vault = co_await opening;
        session.writeContext.userDirectory = SignedInUser::directory();
        // Before the stamps are read: a file modified from here on is a change the pass did not see.
        session.writeContext.passStart = QDateTime::currentDateTime();
        reading.emplace(SyncStore::readLocalSide(session.vault));
    } catch (...) {
        localFailure = std::current_exception();
    }
    SyncSession::StampsReply stamps;
    std::exception_ptr requestFailure;
    try {
        stamps = co_await asking;
    } catch (...) {
        requestFailure = std::current_exception(); // the token was refused and no new one came
    }
    // The read ends before the pass does, whatever happens (it uses the vault handle).
    SyncStore::LocalSide localSide;
    if (reading) {
        try {
            localSide = co_await *reading;
        } catch (...) {
            localFailure = std::current_exception();
        }
    }
    if (requestFailure) {
        std::rethrow_exception(requestFailure);
    }
    const TransportResult& stampsResult = stamps.result;
    if (!stampsResult.ok) {
        throw SyncFailure(QStringLiteral("the stamps request failed (%1): %2")
                              .arg(stampsResult.code)
                              .arg(stampsResult.body.toString())
                              .toStdString(),
                          ApiTransport::failureMessage(stampsResult));
    }
    const ServerDirectory directory =
        stamps.directory ? std::move(*stamps.directory) : ServerDirectory::read(stampsResult.body);
    if (directory.isRefused()) {
        throw SyncFailure("the stamps request was refused: " + directory.errorMessage->toStdString(),
                          *directory.errorMessage);
    }
    logRejected(directory.stamps.rejected);
    session.requireSameUser();
    if (localFailure) {
        std::rethrow_exception(localFailure);
    }
    removeLeftoverParts(session.writeContext.userDirectory);
    const SyncStamps& local = localSide.stamps;
    logRejected(local.rejected);

    // Compare the two: what goes up, what comes down, which files move.
    const SyncPlan plan = SyncPlan::make(directory.stamps, local);
    m_lastPlan = plan;
    qDebug().noquote() << plan.diagnosticLine();

    // Upload the folders, then the entries, that are newer here.
    if (!plan.foldersToServer.isEmpty()) {
        auto sending = sendRecords(kFolderUpload, plan.foldersToServer, session, m_recordsPerUpload);
        co_await sending;
    }
    if (!plan.itemsToServer.isEmpty()) {
        auto sending = sendRecords(kItemUpload, plan.itemsToServer, session, m_recordsPerUpload);
        co_await sending;
    }
    // Fetch the records that are newer on the server and write them into the vault; when nothing
    // could be written, those entries' files stay here until a later pass has their records.
    if (!plan.foldersToLocal.isEmpty() || !plan.itemsToLocal.isEmpty()) {
        auto fetching = fetchAndApply(plan, session);
        if (!co_await fetching) {
            session.heldBack = QSet<QString>(plan.itemsToLocal.cbegin(), plan.itemsToLocal.cend());
        }
    }
    // Upload the attachment files newer here, then download those newer there.
    if (!plan.filesToServer.isEmpty()) {
        auto uploading = AttachmentTransfer::uploadFiles(plan.filesToServer, session);
        co_await uploading;
    }
    if (!plan.filesToLocal.isEmpty()) {
        auto downloading = AttachmentTransfer::downloadFiles(plan.filesToLocal, directory.userGuid, session);
        co_await downloading;
    }
    // Entries left in a folder deleted here (it arrived deleted, or they arrived for it) would be
    // shown nowhere: they move to no folder, as the deletion moved the others, and go up at once so
    // that the other machines move them alike.
    // A pass that moved nothing, in a vault that held no deleted folder, has nothing to move: it
    // spares the SQL worker a job (folders deleted meanwhile here moved their entries themselves).
    session.requireSameUser();
    QStringList detached;
    if (!plan.isEmpty() || localSide.deletedFolder) {
        auto detaching = SyncStore::detachFromDeletedFolders(session.vault, session.unsettled);
        detached = co_await detaching;
    }
    if (!detached.isEmpty()) {
        auto sending = sendRecords(kItemUpload, detached, session, m_recordsPerUpload);
        co_await sending;
    }
    // Tell the screens what changed: the entries fetched, then the end of the pass.
    session.requireSameUser();
    if (!plan.itemsToLocal.isEmpty()) {
        EventBus::instance().publish(ItemsUpdatedBySync{plan.itemsToLocal});
    }
    EventBus::instance().publish(SyncApplied{});
    // Both sides held the same as of the stamps read: what changes here later is not yet sent. A pass
    // that moved nothing keeps the mark (and spares a write transaction) where moving it would
    // change nothing that counts as unsent: the vault then held nothing stamped after the old mark,
    // and the old mark is not later than the new one, so whatever is stamped after the new mark is
    // stamped after the old one too (the mark's readers send or count it alike).
    if (!session.failure()) {
        session.requireSameUser();
        const double passStart = timeToSeconds(session.writeContext.passStart);
        const bool keep = plan.isEmpty() && detached.isEmpty() && localSide.lastPass &&
                          *localSide.lastPass <= passStart &&
                          !SyncStore::stampedAfter(local, *localSide.lastPass);
        if (!keep) {
            auto marking =
                SettingsRepository::setSetting(SyncStore::kLastSyncSetting, shortestDecimal(passStart));
            co_await marking;
        }
    }
    co_return session.failure();
}

QCoro::Task<bool> SyncEngine::fetchAndApply(const SyncPlan& plan, SyncSession& session)
{
    // The GUIDs travel in the request line, which the server reads up to a limit: a long list goes
    // in slices, folders before entries. The next slices are asked for before this one is written,
    // so that the server builds them and they travel while the vault writes (each reply arrives
    // compressed: Qt asks for gzip and decodes it).
    QList<RequestParams> slices;
    for (qsizetype folder = 0, item = 0;
         folder < plan.foldersToLocal.size() || item < plan.itemsToLocal.size();) {
        const QStringList folders = plan.foldersToLocal.mid(folder, m_guidsPerFetch);
        const QStringList items = plan.itemsToLocal.mid(item, m_guidsPerFetch - folders.size());
        folder += folders.size();
        item += items.size();
        slices.append(RequestParams{{QStringLiteral("classes"), folders.join(QLatin1Char(','))},
                                    {QStringLiteral("items"), items.join(QLatin1Char(','))}});
    }
    const QString path = QStringLiteral("v2/api/apps/data");
    std::deque<QCoro::Task<TransportResult>> inFlight;
    qsizetype asked = 0;
    const auto askMore = [&] {
        while (asked < slices.size() && inFlight.size() < kFetchesInFlight) {
            inFlight.push_back(session.sendSigned(path, slices[asked++]));
        }
    };

    bool applied = true;
    std::exception_ptr failure;
    try {
        askMore();
        while (!inFlight.empty()) {
            auto fetching = std::move(inFlight.front());
            inFlight.pop_front();
            const TransportResult result = co_await fetching;
            if (!result.ok) {
                qDebug() << "fetch failed:" << result.code;
                session.noteFailure(ApiTransport::failureMessage(result));
                applied = false;
                break;
            }
            ServerChanges changes = ServerChanges::read(result.body);
            if (changes.isRefused()) {
                session.noteFailure(*changes.errorMessage);
                applied = false;
                break;
            }
            logRejected(changes.rejected);
            session.requireSameUser();
            askMore();
            auto applying = SyncStore::applyChanges(session.vault, std::move(changes), session.writeContext);
            const SyncStore::ApplyResult written = co_await applying;
            qDebug().noquote() << QStringLiteral("applied folders %1 (kept %2), entries %3 (kept %4)")
                                      .arg(written.foldersWritten)
                                      .arg(written.foldersKept)
                                      .arg(written.itemsWritten)
                                      .arg(written.itemsKept);
            for (const QString& note : written.fileNotes) {
                qDebug().noquote() << note;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The fetches still in flight use the session: they end before this function does (and with it,
    // perhaps, the session). Their replies are dropped.
    while (!inFlight.empty()) {
        auto abandoned = std::move(inFlight.front());
        inFlight.pop_front();
        try {
            co_await abandoned;
        } catch (...) {
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return applied;
}

QCoro::Task<std::optional<QString>> SyncEngine::sendChangesSinceLastPass()
{
    auto settling = waitUntilIdle();
    co_await settling;
    const RunningFlag running(m_syncRunning, [this] { notifyIfIdle(); });
    std::optional<QString> reason;
    QString detail;
    try {
        SyncSession session = SyncSession::begin();
        // Taken before the stamps are read, like a pass's start: a change stamped later may be
        // missing from what goes up.
        const QDateTime sendStart = QDateTime::currentDateTime();
        auto signingIn = session.requireToken();
        co_await signingIn;
        auto opening = VaultDatabase::instance().vault();
        session.vault = co_await opening;
        auto marking = SettingsRepository::getSetting(SyncStore::kLastSyncSetting);
        const std::optional<QString> mark = co_await marking;
        bool marked = false;
        const double since = mark ? mark->toDouble(&marked) : 0;
        // After a good pass only the rows stamped since are read (the same rows the checks below
        // keep, without building the others).
        auto reading = session.vault.run([marked, since](SqlConnection& db) {
            return marked && since >= 0 ? SyncStore::readStampsChangedAfter(db, since)
                                        : SyncStore::readStamps(db);
        });
        const SyncStamps local = co_await reading;

        QStringList folders;
        for (const FolderStamp& folder : local.folders) {
            if (!marked || folder.lastUpdate > since) {
                folders.append(folder.guid);
            }
        }
        QStringList items;
        QList<FileTransfer> files;
        for (const ItemStamp& item : local.items) {
            if (!marked || item.lastUpdate > since) {
                items.append(item.guid);
            }
            for (AttachmentKind kind : SyncPlan::kKindOrder) {
                if (attachmentFlag(item, kind) > 0 && (!marked || attachmentStamp(item, kind) > since)) {
                    files.append(SyncPlan::upload(item, kind));
                }
            }
        }
        qDebug().noquote() << QStringLiteral("changes since the last pass: folders %1, entries %2, files %3")
                                  .arg(folders.size())
                                  .arg(items.size())
                                  .arg(files.size());
        if (!folders.isEmpty()) {
            auto sending = sendRecords(kFolderUpload, folders, session, m_recordsPerUpload);
            co_await sending;
        }
        if (!items.isEmpty()) {
            auto sending = sendRecords(kItemUpload, items, session, m_recordsPerUpload);
            co_await sending;
        }
        if (!files.isEmpty()) {
            session.writeContext.userDirectory = SignedInUser::directory();
            auto uploading = AttachmentTransfer::uploadFiles(files, session);
            co_await uploading;
        }
        reason = session.failure();
        detail = reason.value_or(QString());
        if (!reason) {
            // Everything stamped before sendStart is on the service now, as after a pass: the next
            // send starts from there instead of sending these again (a script adding entries one
            // command at a time would otherwise send every earlier one again with each).
            session.requireSameUser();
            auto remarking = SettingsRepository::setSetting(SyncStore::kLastSyncSetting,
                                                            shortestDecimal(timeToSeconds(sendStart)));
            co_await remarking;
        }
    } catch (const SyncFailure& error) {
        reason = error.reason();
        detail = QString::fromUtf8(error.what());
    } catch (const ReplyFormatError& error) {
        reason = translate(LocaleKey::ReplyUnreadable);
        detail = QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        reason = translate(LocaleKey::SyncLocalError);
        detail = QString::fromUtf8(error.what());
    }
    if (!reason) {
        co_return std::nullopt;
    }
    AppLog::instance().log(kSyncError, detail);
    co_return fillPlaceholder(translate(LocaleKey::SyncFailed), *reason);
}

QCoro::Task<void> SyncEngine::uploadFoldersDetached(QStringList guids)
{
    ++m_folderUploads;
    const auto done = qScopeGuard([this] {
        --m_folderUploads;
        notifyIfIdle();
    });
    try {
        SyncSession session = SyncSession::begin();
        auto signingIn = session.requireToken();
        co_await signingIn;
        auto opening = VaultDatabase::instance().vault();
        session.vault = co_await opening;
        auto sending = sendRecords(kFolderUpload, std::move(guids), session, m_recordsPerUpload);
        co_await sending;
        if (session.failure()) {
            qDebug().noquote() << "folder upload:" << *session.failure();
        }
    } catch (const std::exception& error) {
        // Not signed in, no token to be had, or the vault failed: the next pass uploads the folders.
        qDebug() << "folder upload not sent:" << error.what();
    }
}

} // namespace kavira
