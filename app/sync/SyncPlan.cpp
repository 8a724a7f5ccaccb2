#include "sync/SyncPlan.h"

#include "sync/Hundredths.h"

#include <QHash>

#include <vector>

namespace kavira {

namespace {

// GUID -> position of the first record with it (what a front-to-back search finds). The keys view
// the GUIDs of the list, which outlives the index: no copies, no reference counting.
template <class Stamp> QHash<QStringView, qsizetype> indexByGuid(const QList<Stamp>& stamps)
{
    QHash<QStringView, qsizetype> index;
    index.reserve(stamps.size());
    for (qsizetype i = stamps.size() - 1; i >= 0; --i) {
        index.insert(QStringView(stamps[i].guid), i);
    }
    return index;
}

// Whether the first local record of each GUID was met among the server's records; a later
// duplicate counts as met when its first occurrence was.
template <class Stamp>
bool metOnServer(const QHash<QStringView, qsizetype>& index, const std::vector<char>& met, const Stamp& stamp)
{
    return met[static_cast<size_t>(index.value(QStringView(stamp.guid)))] != 0;
}

} // namespace

const AttachmentKind SyncPlan::kKindOrder[3] = {AttachmentKind::VoiceNote, AttachmentKind::Picture,
                                                AttachmentKind::Photo};

FileTransfer SyncPlan::upload(const ItemStamp& local, AttachmentKind kind)
{
    FileTransfer transfer;
    transfer.file = local.guid + attachmentFacts(kind).suffix;
    transfer.guid = local.guid;
    transfer.type = QString(attachmentFacts(kind).serverStamp);
    transfer.timestamp = attachmentStamp(local, kind);
    transfer.kind = kind;
    transfer.plannedFlag = attachmentFlag(local, kind);
    transfer.plannedStamp = transfer.timestamp;
    return transfer;
}

FileTransfer SyncPlan::download(const ItemStamp& server, const ItemStamp* local, AttachmentKind kind)
{
    FileTransfer transfer;
    transfer.file = server.guid + attachmentFacts(kind).suffix;
    transfer.guid = server.guid;
    transfer.type = QString(attachmentFacts(kind).serverStamp);
    transfer.timestamp = attachmentStamp(server, kind);
    transfer.kind = kind;
    transfer.plannedFlag = local ? attachmentFlag(*local, kind) : 0;
    transfer.plannedStamp = local ? attachmentStamp(*local, kind) : 0;
    return transfer;
}

SyncPlan SyncPlan::make(const SyncStamps& server, const SyncStamps& local)
{
    SyncPlan plan;

    const QHash<QStringView, qsizetype> localFolders = indexByGuid(local.folders);
    std::vector<char> folderMet(static_cast<size_t>(local.folders.size()), 0);
    for (const FolderStamp& s : server.folders) {
        const auto found = localFolders.constFind(QStringView(s.guid));
        if (found == localFolders.cend()) {
            plan.foldersToLocal.append(s.guid);
            continue;
        }
        folderMet[static_cast<size_t>(*found)] = 1;
        const FolderStamp& l = local.folders[*found];
        if (s.lastUpdate > l.lastUpdate) {
            plan.foldersToLocal.append(s.guid);
        } else if (s.lastUpdate < l.lastUpdate) {
            plan.foldersToServer.append(s.guid);
        }
    }
    for (const FolderStamp& l : local.folders) {
        if (!metOnServer(localFolders, folderMet, l)) {
            plan.foldersToServer.append(l.guid);
        }
    }

    const QHash<QStringView, qsizetype> localItems = indexByGuid(local.items);
    std::vector<char> itemMet(static_cast<size_t>(local.items.size()), 0);
    for (const ItemStamp& s : server.items) {
        const auto found = localItems.constFind(QStringView(s.guid));
        if (found == localItems.cend()) {
            plan.itemsToLocal.append(s.guid);
            for (AttachmentKind kind : kKindOrder) {
                if (attachmentFlag(s, kind) > 0) {
                    plan.filesToLocal.append(download(s, nullptr, kind));
                }
            }
            continue;
        }
        itemMet[static_cast<size_t>(*found)] = 1;
        const ItemStamp& l = local.items[*found];
        const bool fetched = s.lastUpdate > l.lastUpdate;
        const bool sent = s.lastUpdate < l.lastUpdate;
        if (fetched) {
            plan.itemsToLocal.append(s.guid);
        } else if (sent) {
            plan.itemsToServer.append(s.guid);
        }
        if (s.isAudio <= 0 && s.isImage <= 0 && s.isPhoto <= 0 && l.isAudio <= 0 && l.isImage <= 0 &&
            l.isPhoto <= 0) {
            continue; // no attachment on either side
        }
        for (AttachmentKind kind : kKindOrder) {
            if (attachmentFlag(s, kind) <= 0) {
                continue;
            }
            // A newer local record without this attachment goes up first and the server drops its
            // file: nothing to download.
            if (sent && attachmentFlag(l, kind) <= 0) {
                continue;
            }
            // Besides a newer server file: a newer server record that carries an attachment this
            // copy lacks brings its file, even when the local stamp (of a removal) is newer than the
            // file's; otherwise this copy would never get the attachment the winning record keeps.
            const bool lacking = fetched && attachmentFlag(l, kind) <= 0;
            if (lacking || hundredths::newer(attachmentStamp(s, kind), attachmentStamp(l, kind))) {
                FileTransfer transfer = download(s, &l, kind);
                if (lacking) {
                    transfer.plannedStamp = 0; // what writing the fetched record leaves
                }
                plan.filesToLocal.append(transfer);
            }
        }
        for (AttachmentKind kind : kKindOrder) {
            if (attachmentFlag(l, kind) > 0 &&
                hundredths::newer(attachmentStamp(l, kind), attachmentStamp(s, kind))) {
                plan.filesToServer.append(upload(l, kind));
            }
        }
    }
    for (const ItemStamp& l : local.items) {
        if (metOnServer(localItems, itemMet, l)) {
            continue;
        }
        for (AttachmentKind kind : kKindOrder) {
            if (attachmentFlag(l, kind) > 0) {
                plan.filesToServer.append(upload(l, kind));
            }
        }
        plan.itemsToServer.append(l.guid);
    }
    return plan;
}

QString SyncPlan::diagnosticLine() const
{
    return QStringLiteral("Sync data: CTS%1, CTL%2, ITS%3, ITL%4, FTS%5, FTL%6")
        .arg(foldersToServer.size())
        .arg(foldersToLocal.size())
        .arg(itemsToServer.size())
        .arg(itemsToLocal.size())
        .arg(filesToServer.size())
        .arg(filesToLocal.size());
}

bool SyncPlan::isEmpty() const
{
    return foldersToServer.isEmpty() && foldersToLocal.isEmpty() && itemsToServer.isEmpty() &&
           itemsToLocal.isEmpty() && filesToServer.isEmpty() && filesToLocal.isEmpty();
}

} // namespace kavira
