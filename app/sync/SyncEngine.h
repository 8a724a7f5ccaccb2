#pragma once

#include "server/Connectivity.h"
#include "store/SyncTrigger.h"
#include "sync/SyncPlan.h"
#include "sync/SyncSession.h"

#include <QObject>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kavira {

// Keeps the signed-in user's vault and the server's copy equal, record by record, the newest
// change winning. One pass: the server's stamps are fetched and compared with the vault's, records
// newer here are uploaded (folders, then entries, one request each up to 2,000 records), records
// newer there are fetched (one request per 2,000 GUIDs, two of them in flight while the last reply
// is written) and written, then
// attachment files are uploaded and downloaded one by one.
// Records and files travel as stored, so secret texts and attachments stay encrypted.
//
// UI thread only. One process-wide instance; installed as the repositories' SyncTrigger by
// install(). Passes never overlap (syncRunning); a folder upload started by createFolder/editFolder
// runs beside them.
class SyncEngine : public QObject, public SyncTrigger
{
    Q_OBJECT

public:
    static SyncEngine& instance();
    // Makes instance() the trigger that the repositories call after their changes.
    static void install();

    // Starts one pass unless one is running or the platform reports no network connection;
    // returns at once and never fails. The pass publishes BusyNotice ("sync_server", then the file
    // progress), then DoneNotice: "sync_done", or, marked failed, "sync_failed" with the reason in
    // plain words (the network's localised message, the server's message for a refusal, a local
    // failure) while the file log gets the detail with the tag "sync error".
    void requestSync() override;
    // Uploads these folders without waiting and without a pass; nothing is sent without a
    // signed-in user and token. Never fails.
    void uploadFolders(const QStringList& guids) override;

    // requestSync's work, to be awaited: false when no pass was started.
    QCoro::Task<bool> runSync();
    // A pass of its own, after the one running if any, awaited with everything it started: none
    // when it ended without a failure, else the text it showed ("network_error" when the platform
    // reports no connection and no pass could start).
    QCoro::Task<std::optional<QString>> syncAndWait();
    // One pass; without a token it signs in first. Throws SyncFailure (no user; no token to be had;
    // the stamps request failed or was refused; the user changed), ReplyFormatError (a reply field of another
    // type) and database or file errors; nothing later runs then. When a record upload, the fetch or a file
    // transfer failed or was refused, the pass still runs its remaining steps and gives that failure's text.
    QCoro::Task<std::optional<QString>> syncVault();

    // Sends what changed here since the last pass that ended without a failure
    // (SyncStore::kLastSyncSetting; everything when there was none): the folders and entries
    // stamped later, then their attachment files stamped later, without asking the server for its
    // stamps. Right after such a pass this is what a second pass would send, unless the server
    // changed meanwhile; what is newer there waits for the next pass, as it would have had it
    // changed a moment later. When everything went up, the mark moves to the send's start, as a
    // pass moves it. Waits for a running pass and runs in its place (syncRunning). Gives none when
    // everything went up, else the failure text a pass would show. Never throws.
    QCoro::Task<std::optional<QString>> sendChangesSinceLastPass();

    // True when a cut to hundredths of a is greater than b cut to hundredths.
    static bool newerAtHundredths(double a, double b);

    bool syncRunning() const { return m_syncRunning; }
    // No pass and no folder upload runs.
    bool isIdle() const { return !m_syncRunning && m_folderUploads == 0; }
    // Resolves once isIdle() (at once when it already is).
    QCoro::Task<void> waitUntilIdle();
    // Passes started since the process began.
    quint64 passesStarted() const { return m_passesStarted; }
    // The plan of the latest pass that got as far as planning.
    const SyncPlan& lastPlan() const { return m_lastPlan; }
    // The failure text of the latest pass that ran (the DoneNotice it showed); none when it succeeded.
    const std::optional<QString>& lastFailure() const { return m_lastFailure; }

    // nullptr restores the platform's connectivity service.
    void setConnectivity(std::shared_ptr<Connectivity> connectivity);
    // Records per upload request and GUIDs per fetch request (defaults 2,000 and 2,000: the service
    // reads bodies up to 32 MiB and request lines up to 1 MiB, about 27,000 GUIDs; fetches of 2,000
    // let the next slice travel while the last one is written).
    void setRequestLimits(qsizetype recordsPerUpload, qsizetype guidsPerFetch);
    static constexpr qsizetype kRecordsPerUpload = 2000;
    static constexpr qsizetype kGuidsPerFetch = 2000;
    // Fetch requests sent ahead of the writing: the server builds one slice while another travels.
    static constexpr std::size_t kFetchesInFlight = 2;

Q_SIGNALS:
    void becameIdle();

private:
    SyncEngine();

    QCoro::Task<void> uploadFoldersDetached(QStringList guids);
    // The fetch and the writes of its records; false when nothing could be applied.
    QCoro::Task<bool> fetchAndApply(const SyncPlan& plan, SyncSession& session);
    void notifyIfIdle();

    bool m_syncRunning = false;
    int m_folderUploads = 0;
    quint64 m_passesStarted = 0;
    SyncPlan m_lastPlan;
    std::optional<QString> m_lastFailure;
    qsizetype m_recordsPerUpload = kRecordsPerUpload;
    qsizetype m_guidsPerFetch = kGuidsPerFetch;
    std::shared_ptr<Connectivity> m_connectivity;
};

} // namespace kavira
