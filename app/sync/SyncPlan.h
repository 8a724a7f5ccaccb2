#pragma once

#include "sync/FileTransfer.h"
#include "sync/SyncStamps.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kavira {

// What one synchronisation pass moves, planned from the server's stamps and the vault's stamps:
// records newer on one side go to the other, attachment files whose stamps differ at hundredths
// go to the side with the older one. The lists are filled in a fixed order (server records in reply
// order, then local records in query order), which the pass keeps.
struct SyncPlan
{
    QStringList foldersToServer;       // "CTS"
    QStringList foldersToLocal;        // "CTL"
    QStringList itemsToServer;         // "ITS"
    QStringList itemsToLocal;          // "ITL"
    QList<FileTransfer> filesToServer; // "FTS"
    QList<FileTransfer> filesToLocal;  // "FTL"

    // Records are found by GUID (exact text) through hash tables, so planning is linear in the
    // number of records. Where a GUID occurs twice on one side, the first occurrence counts.
    static SyncPlan make(const SyncStamps& server, const SyncStamps& local);

    // "Sync data: CTS<n>, CTL<n>, ITS<n>, ITL<n>, FTS<n>, FTL<n>"
    QString diagnosticLine() const;

    bool isEmpty() const;
    bool operator==(const SyncPlan&) const = default;

    // The upload and download records of one attachment kind of an entry (the file name is the GUID
    // and the kind's suffix).
    static FileTransfer upload(const ItemStamp& local, AttachmentKind kind);
    static FileTransfer download(const ItemStamp& server, const ItemStamp* local, AttachmentKind kind);

    // The kinds in the order a pass checks them: voice note, picture, photo.
    static const AttachmentKind kKindOrder[3];
};

} // namespace kavira
