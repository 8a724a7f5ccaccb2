#pragma once

#include "store/SqlRow.h"
#include "store/VaultHandle.h"
#include "sync/FileTransfer.h"
#include "sync/ServerChanges.h"
#include "sync/SyncStamps.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kavira {

// The vault statements of a synchronisation pass. Each operation is one job on the SQL worker, so
// what it checks and what it writes happen with no other statement in between: a local edit either
// comes before (and is seen) or after (and wins over nothing it did not see).
class SyncStore
{
public:
    // What the pass's writes need besides the records.
    struct WriteContext
    {
        // The signed-in user's attachment folder.
        QString userDirectory;
        // When the pass read the local stamps: an attachment file modified since then holds a local
        // change the pass did not plan for, and the pass never deletes or replaces it.
        QDateTime passStart;
    };

    struct ApplyResult
    {
        int foldersWritten = 0;
        int foldersKept = 0; // the local copy had become as new or newer
        int itemsWritten = 0;
        int itemsKept = 0;
        // Attachment files that were to be deleted but could not be, or were changed locally.
        QStringList fileNotes;
    };

    // The stamps of every folder and entry, whatever their status, in table order. Attachment
    // stamps are read as decimal numbers, NULL as 0. Rows whose GUID is not a UUID are left out and
    // named in rejected. Throws StoreError for a stamp that is not a number.
    static QCoro::Task<SyncStamps> readStamps(VaultHandle vault);
    // The same on the SQL worker's thread, inside a job of its own.
    static SyncStamps readStamps(SqlConnection& db);
    // readStamps' folders, and its entries with a stamp (of the entry or of an attachment) above
    // since (>= 0), without reading the others. On the SQL worker's thread.
    static SyncStamps readStampsChangedAfter(SqlConnection& db, double since);

    // What a pass reads of the vault, in one job: the stamps as readStamps reads them, the value of
    // kLastSyncSetting as a number (none when the setting is missing or no number), and whether a
    // folder is deleted (detachFromDeletedFolders has then work, or may have).
    struct LocalSide
    {
        SyncStamps stamps;
        std::optional<double> lastPass;
        bool deletedFolder = true;
    };
    static QCoro::Task<LocalSide> readLocalSide(VaultHandle vault);
    // Whether anything in stamps counts as unsent against the mark: a folder or an entry stamped
    // after it (any of an entry's four stamps, as unsentChanges counts them), or a row whose GUID is
    // not a UUID (which stamps do not hold, but unsentChanges counts).
    static bool stampedAfter(const SyncStamps& stamps, double mark);
    // The entries' statement of readStamps. It reads nothing but columns of the vault's stamps index
    // (VaultDatabase), so SQLite scans that index instead of the rows with their ciphertexts; the
    // index gives the rows in GUID order and readStamps puts them back in table (id) order.
    static inline const QString kItemStampsQuery = QStringLiteral(
        "SELECT PassItemID, PassItemGUID, PassItemImage, PassItemAudio, PassItemPhoto, PassItemIsImage, "
        "PassItemIsAudio, PassItemIsPhoto, PassItemLastUpdate FROM PassItem");

    // The setting that holds when the last pass that ended without a failure read the server's
    // stamps (seconds since 1970): every local change stamped later may be missing on the server.
    static inline const QString kLastSyncSetting = QStringLiteral("LastSyncTime");
    // Local changes the service may not hold: folders, and entries with their attachments, stamped
    // after kLastSyncSetting (every one when no pass ended without a failure). Reads the vault file
    // at databasePath with a connection of its own on the SQL worker, so it works also while the
    // vault is closed (after a lock, at start); 0 when there is no such file.
    static QCoro::Task<qint64> unsentChanges(QString databasePath);

    // The PassClass rows of these GUIDs, whatever their status (for the folder upload).
    static QCoro::Task<QList<SqlRow>> folderRows(VaultHandle vault, QStringList guids);
    // The PassItem rows of these GUIDs with their folder's GUID as "classGUID" (NULL when the
    // folder id names no folder).
    static QCoro::Task<QList<SqlRow>> itemRows(VaultHandle vault, QStringList guids);

    // Writes the fetched folders, then the fetched entries, in one transaction. A record is written
    // only while its lastUpdate is greater than the local row's at that moment (or when there is no
    // row); an entry written whose server flag of a kind is 0 loses that attachment (flag 0, the
    // server's stamp, its file recorded in the same transaction and deleted after the commit, unless
    // modified since passStart). An entry whose folder this vault does not know lands in no folder.
    static QCoro::Task<ApplyResult> applyChanges(VaultHandle vault, ServerChanges changes,
                                                 WriteContext context);

    // Entries (of any status) in a folder deleted here go to no folder with a new stamp, as a local
    // folder deletion moves them; otherwise they would be shown nowhere. Entries in unsettled (whose
    // attachments this pass could not bring, so that their flags are not yet the server's) wait for
    // a later pass. Gives the GUIDs of the entries moved.
    static QCoro::Task<QStringList> detachFromDeletedFolders(VaultHandle vault, QSet<QString> unsettled);

    // The local flag and stamp of one attachment, or nothing when the entry has no row.
    struct Attachment
    {
        int flag = 0;
        double stamp = 0;
    };
    static QCoro::Task<std::optional<Attachment>> attachment(VaultHandle vault, QString guid,
                                                             AttachmentKind kind);

    // A finished download waiting in its part file beside the attachment.
    struct FinishedDownload
    {
        FileTransfer transfer;
        QString partPath;
    };
    // Puts finished downloads in place, in one transaction: each whose entry's row still shows the
    // planned flag and stamp of that attachment, and whose local file was not modified since
    // passStart, replaces the attachment file and gets the server's stamp and flag 1, together
    // whenever the process stops (AttachmentCommit: the part file becomes "<file>.new", renamed over
    // the file after the commit); the others' part files are deleted and nothing else changes. Gives
    // the file names of those kept.
    static QCoro::Task<QStringList> commitDownloads(VaultHandle vault, QList<FinishedDownload> downloads,
                                                    WriteContext context);

private:
    static SyncStamps readStamps(SqlConnection& db, const QString& itemQuery, const QVariantList& params);
};

} // namespace kavira
