#pragma once

#include "store/SqlRow.h"
#include "store/VaultHandle.h"
#include "sync/FileTransfer.h"
#include "sync/ServerChanges.h"
#include "sync/SyncStamps.h"

#include <QDateTime>
#include <QList>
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
        // Entries moved to no folder (with a new stamp) because their folder arrived deleted.
        QStringList detached;
        // Attachment files that were to be deleted but could not be, or were changed locally.
        QStringList fileNotes;
    };

    // The stamps of every folder and entry, whatever their status, in table order. Attachment
    // stamps are read as decimal numbers, NULL as 0. Rows whose GUID is not a UUID are left out and
    // named in rejected. Throws StoreError for a stamp that is not a number.
    static QCoro::Task<SyncStamps> readStamps(VaultHandle vault);

    // The PassClass rows of these GUIDs, whatever their status (for the folder upload).
    static QCoro::Task<QList<SqlRow>> folderRows(VaultHandle vault, QStringList guids);
    // The PassItem rows of these GUIDs with their folder's GUID as "classGUID" (NULL when the
    // folder id names no folder).
    static QCoro::Task<QList<SqlRow>> itemRows(VaultHandle vault, QStringList guids);

    // Writes the fetched folders, then the fetched entries, in one transaction. A record is written
    // only while its lastUpdate is greater than the local row's at that moment (or when there is no
    // row); an entry written whose server flag of a kind is 0 loses that attachment (flag 0, the
    // server's stamp, its file deleted after the commit unless modified since passStart). An entry
    // whose folder is unknown or deleted lands in no folder; local entries still in a folder that
    // arrived deleted move to no folder with a new stamp, as a local folder deletion does.
    static QCoro::Task<ApplyResult> applyChanges(VaultHandle vault, ServerChanges changes,
                                                 WriteContext context);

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
    // passStart, replaces the attachment file (renamed over it, so the old file stays whole until
    // then) and gets the server's stamp and flag 1; the others' part files are deleted and nothing
    // else changes. Gives how many were kept.
    static QCoro::Task<int> commitDownloads(VaultHandle vault, QList<FinishedDownload> downloads,
                                            WriteContext context);
};

} // namespace kavira
