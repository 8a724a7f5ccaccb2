#include "sync/SyncPlan.h"

#include "sync/Hundredths.h"

#include <QHash>
#include <QSet>

namespace kavira {

namespace {

// GUID -> the first record with it. Filled backwards so that a later duplicate never replaces the
// first occurrence (what a front-to-back search finds).
template <class Stamp> QHash<QString, const Stamp*> indexByGuid(const QList<Stamp>& stamps)
{
    QHash<QString, const Stamp*> index;
    index.reserve(stamps.size());
    for (auto it = stamps.crbegin(); it != stamps.crend(); ++it) {
        index.insert(it->guid, &*it);
    }
    return index;
}

template <class Stamp> QSet<QString> guidsOf(const QList<Stamp>& stamps)
{
    QSet<QString> guids;
    guids.reserve(stamps.size());
    for (const Stamp& stamp : stamps) {
        guids.insert(stamp.guid);
    }
    return guids;
}

QString suffixOf(AttachmentKind kind)
{
    switch (kind) {
    case AttachmentKind::Picture:
        return QStringLiteral("_i.l");
    case AttachmentKind::VoiceNote:
        return QStringLiteral("_a.l");
    case AttachmentKind::Photo:
        return QStringLiteral("_p.l");
    }
    return {};
}

} // namespace

const AttachmentKind SyncPlan::kKindOrder[3] = {AttachmentKind::VoiceNote, AttachmentKind::Picture,
                                                AttachmentKind::Photo};

int SyncPlan::flagOf(const ItemStamp& stamp, AttachmentKind kind)
{
    switch (kind) {
    case AttachmentKind::Picture:
        return stamp.isImage;
    case AttachmentKind::VoiceNote:
        return stamp.isAudio;
    case AttachmentKind::Photo:
        return stamp.isPhoto;
    }
    return 0;
}

double SyncPlan::stampOf(const ItemStamp& stamp, AttachmentKind kind)
{
    switch (kind) {
    case AttachmentKind::Picture:
        return stamp.image;
    case AttachmentKind::VoiceNote:
        return stamp.audio;
    case AttachmentKind::Photo:
        return stamp.photo;
    }
    return 0;
}

QString SyncPlan::typeOf(AttachmentKind kind)
{
    switch (kind) {
    case AttachmentKind::Picture:
        return QStringLiteral("image");
    case AttachmentKind::VoiceNote:
        return QStringLiteral("audio");
    case AttachmentKind::Photo:
        return QStringLiteral("photo");
    }
    return {};
}

FileTransfer SyncPlan::upload(const ItemStamp& local, AttachmentKind kind)
{
    FileTransfer transfer;
    transfer.file = local.guid + suffixOf(kind);
    transfer.guid = local.guid;
    transfer.type = typeOf(kind);
    transfer.timestamp = stampOf(local, kind);
    transfer.kind = kind;
    transfer.plannedFlag = flagOf(local, kind);
    transfer.plannedStamp = transfer.timestamp;
    return transfer;
}

FileTransfer SyncPlan::download(const ItemStamp& server, const ItemStamp* local, AttachmentKind kind)
{
    FileTransfer transfer;
    transfer.file = server.guid + suffixOf(kind);
    transfer.guid = server.guid;
    transfer.type = typeOf(kind);
    transfer.timestamp = stampOf(server, kind);
    transfer.kind = kind;
    transfer.plannedFlag = local ? flagOf(*local, kind) : 0;
    transfer.plannedStamp = local ? stampOf(*local, kind) : 0;
    return transfer;
}

SyncPlan SyncPlan::make(const SyncStamps& server, const SyncStamps& local)
{
    SyncPlan plan;

    const QHash<QString, const FolderStamp*> localFolders = indexByGuid(local.folders);
    for (const FolderStamp& s : server.folders) {
        const auto found = localFolders.constFind(s.guid);
        if (found == localFolders.cend() || s.lastUpdate > (*found)->lastUpdate) {
            plan.foldersToLocal.append(s.guid);
        } else if (s.lastUpdate < (*found)->lastUpdate) {
            plan.foldersToServer.append(s.guid);
        }
    }
    const QSet<QString> serverFolders = guidsOf(server.folders);
    for (const FolderStamp& l : local.folders) {
        if (!serverFolders.contains(l.guid)) {
            plan.foldersToServer.append(l.guid);
        }
    }

    const QHash<QString, const ItemStamp*> localItems = indexByGuid(local.items);
    for (const ItemStamp& s : server.items) {
        const auto found = localItems.constFind(s.guid);
        if (found == localItems.cend()) {
            plan.itemsToLocal.append(s.guid);
            for (AttachmentKind kind : kKindOrder) {
                if (flagOf(s, kind) > 0) {
                    plan.filesToLocal.append(download(s, nullptr, kind));
                }
            }
            continue;
        }
        const ItemStamp& l = **found;
        const bool fetched = s.lastUpdate > l.lastUpdate;
        const bool sent = s.lastUpdate < l.lastUpdate;
        if (fetched) {
            plan.itemsToLocal.append(s.guid);
        } else if (sent) {
            plan.itemsToServer.append(s.guid);
        }
        for (AttachmentKind kind : kKindOrder) {
            if (flagOf(s, kind) <= 0) {
                continue;
            }
            // A newer local record without this attachment goes up first and the server drops its
            // file: nothing to download.
            if (sent && flagOf(l, kind) <= 0) {
                continue;
            }
            // Besides a newer server file: a newer server record that carries an attachment this
            // copy lacks brings its file, even when the local stamp (of a removal) is newer than the
            // file's; otherwise this copy would never get the attachment the winning record keeps.
            if (hundredths::newer(stampOf(s, kind), stampOf(l, kind)) || (fetched && flagOf(l, kind) <= 0)) {
                plan.filesToLocal.append(download(s, &l, kind));
            }
        }
        for (AttachmentKind kind : kKindOrder) {
            if (flagOf(l, kind) > 0 && hundredths::newer(stampOf(l, kind), stampOf(s, kind))) {
                plan.filesToServer.append(upload(l, kind));
            }
        }
    }
    const QSet<QString> serverItems = guidsOf(server.items);
    for (const ItemStamp& l : local.items) {
        if (serverItems.contains(l.guid)) {
            continue;
        }
        for (AttachmentKind kind : kKindOrder) {
            if (flagOf(l, kind) > 0) {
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
