#include "sync/SyncStore.h"

#include "attachments/AttachmentStore.h"
#include "store/AttachmentCommit.h"
#include "store/RecordStatus.h"
#include "store/RowValues.h"
#include "store/SqlCursor.h"
#include "store/SqlWorker.h"
#include "store/StoreError.h"
#include "store/VaultTime.h"
#include "sync/SyncPlan.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <vector>

namespace kavira {

namespace {

// Statements bind at most this many GUIDs each (SQLite allows 32766 parameters).
constexpr qsizetype kGuidsPerStatement = 5000;

// The stamps in table order.
const QString kFolderStamps = QStringLiteral("SELECT PassClassGUID, PassClassLastUpdate FROM PassClass");
const QString& kItemStamps = SyncStore::kItemStampsQuery;

// A stored stamp read as a decimal number; NULL (an invalid value, or a column not there) is 0.
double stampValue(const QVariant* value, const QString& column)
{
    if (!value || value->isNull()) {
        return 0;
    }
    bool ok = false;
    const double number =
        value->typeId() == QMetaType::QString ? value->toString().toDouble(&ok) : value->toDouble(&ok);
    if (!ok) {
        throw StoreError("the column " + column.toStdString() + " holds \"" +
                         value->toString().left(40).toStdString() + "\", which is not a number");
    }
    return number;
}

double stampValue(const SqlRow& row, const QString& column)
{
    return stampValue(row.find(column), column);
}

// The same from a scanned row: numbers and NULL straight from SQLite, texts (and anything else)
// through the value a query would have given.
double stampValue(const SqlCursor& cursor, int index, const QString& column)
{
    switch (cursor.kind(index)) {
    case SqlCursor::Kind::Null:
        return 0;
    case SqlCursor::Kind::Real:
        return cursor.real(index);
    case SqlCursor::Kind::Integer:
        return static_cast<double>(cursor.integer(index));
    default: {
        const QVariant value = cursor.value(index);
        return stampValue(&value, column);
    }
    }
}

int flagValue(const SqlCursor& cursor, int index, const QString& column)
{
    if (cursor.kind(index) == SqlCursor::Kind::Integer) {
        return static_cast<int>(cursor.integer(index));
    }
    return static_cast<int>(rowvalues::optionalInteger(cursor.value(index), column).value_or(0));
}

// The GUID column as a query gives it as text (NULL as the empty text).
QString guidValue(const SqlCursor& cursor, int index)
{
    return cursor.kind(index) == SqlCursor::Kind::Text ? cursor.text(index) : cursor.value(index).toString();
}

int flagValue(const SqlRow& row, const QString& column)
{
    return static_cast<int>(rowvalues::optionalInteger(row, column).value_or(0));
}

bool anyFolderDeleted(SqlConnection& db)
{
    return !db.query(QStringLiteral("SELECT 1 FROM PassClass WHERE Status = ? LIMIT 1"),
                     {static_cast<int>(RecordStatus::Deleted)})
                .isEmpty();
}

QString placeholders(qsizetype count)
{
    QString text;
    text.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i) {
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    }
    return text;
}

// Runs sql (with "%1" for the placeholder list) once per slice of guids and gathers the rows.
QList<SqlRow> rowsByGuid(SqlConnection& db, const QString& sql, const QStringList& guids)
{
    QList<SqlRow> rows;
    for (qsizetype start = 0; start < guids.size(); start += kGuidsPerStatement) {
        const qsizetype count = std::min(kGuidsPerStatement, guids.size() - start);
        QVariantList params;
        params.reserve(count);
        for (qsizetype i = start; i < start + count; ++i) {
            params.append(guids.at(i));
        }
        rows.append(db.query(sql.arg(placeholders(count)), params));
    }
    return rows;
}

bool modifiedSince(const QString& path, const QDateTime& since)
{
    const QFileInfo info(path);
    return info.exists() && info.lastModified() >= since;
}

struct LocalFolder
{
    qint64 id = 0;
    double lastUpdate = 0;
    qint64 status = 1;
};

struct LocalItem
{
    qint64 id = 0;
    double lastUpdate = 0;
    int flags[3] = {0, 0, 0}; // by kind: picture, voice note, photo
};

int kindIndex(AttachmentKind kind)
{
    return static_cast<int>(kind);
}

// Picture, voice note, photo: the order in which a fetched entry's attachments are settled.
constexpr AttachmentKind kApplyOrder[3] = {AttachmentKind::Picture, AttachmentKind::VoiceNote,
                                           AttachmentKind::Photo};

void applyFolders(SqlConnection& db, const QList<ServerFolder>& folders, QHash<QString, LocalFolder>& local,
                  SyncStore::ApplyResult& result)
{
    for (const ServerFolder& folder : folders) {
        const QVariantList values{rowvalues::textValue(folder.color),
                                  rowvalues::textValue(folder.name),
                                  rowvalues::integerValue(folder.order),
                                  rowvalues::textValue(folder.icon),
                                  folder.lastUpdate,
                                  folder.status,
                                  folder.guid};
        const auto found = local.find(folder.guid);
        if (found != local.end()) {
            if (!(folder.lastUpdate > found->lastUpdate)) {
                ++result.foldersKept;
                continue;
            }
            QVariantList params = values;
            params.append(found->id);
            db.execute(QStringLiteral("UPDATE PassClass SET PassClassColor = ?, PassClassName = ?, "
                                      "PassClassOrder = ?, PassClassIcon = ?, PassClassLastUpdate = ?, "
                                      "Status = ?, PassClassGUID = ? WHERE PassClassID = ?"),
                       params);
            found->lastUpdate = folder.lastUpdate;
            found->status = folder.status;
        } else {
            const qint64 id =
                db.insert(QStringLiteral("INSERT INTO PassClass (PassClassColor, PassClassName, "
                                         "PassClassOrder, PassClassIcon, PassClassLastUpdate, "
                                         "Status, PassClassGUID) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                          values);
            local.insert(folder.guid, LocalFolder{id, folder.lastUpdate, folder.status});
        }
        ++result.foldersWritten;
    }
}

void applyItems(SqlConnection& db, const QList<ServerItem>& items, const QHash<QString, LocalFolder>& folders,
                QHash<QString, LocalItem>& local, SyncStore::ApplyResult& result,
                QList<QPair<QString, AttachmentKind>>& filesToDelete)
{
    for (const ServerItem& item : items) {
        // The local id of the entry's folder; none (0) when this vault does not know the folder. A
        // folder deleted here still counts: the end of the pass moves such entries out
        // (detachFromDeletedFolders), once their attachments are in.
        qint64 folderId = NoFolderId;
        if (item.classGuid) {
            const auto folder = folders.constFind(*item.classGuid);
            if (folder != folders.cend()) {
                folderId = folder->id;
            }
        }
        QString sql;
        QVariantList params{folderId,
                            rowvalues::textValue(item.color),
                            rowvalues::textValue(item.name),
                            rowvalues::integerValue(item.order),
                            rowvalues::textValue(item.icon),
                            rowvalues::textValue(item.loginName),
                            rowvalues::textValue(item.password),
                            rowvalues::textValue(item.url),
                            rowvalues::textValue(item.other1),
                            rowvalues::textValue(item.other2),
                            rowvalues::textValue(item.other3),
                            item.status,
                            item.lastUpdate,
                            item.guid};
        const auto found = local.find(item.guid);
        if (found != local.end()) {
            if (!(item.lastUpdate > found->lastUpdate)) {
                ++result.itemsKept;
                continue;
            }
            sql = QStringLiteral(
                "UPDATE PassItem SET PassItemClassID = ?, PassItemColor = ?, PassItemName = ?, "
                "PassItemOrder = ?, PassItemIcon = ?, PassItemLoginName = ?, "
                "PassItemPassword = ?, PassItemURL = ?, PassItemOther1 = ?, "
                "PassItemOther2 = ?, PassItemOther3 = ?, Status = ?, PassItemLastUpdate = ?, "
                "PassItemGUID = ?");
            // Attachments the server no longer holds go; those it holds arrive with the downloads.
            for (AttachmentKind kind : kApplyOrder) {
                if (attachmentFlag(item, kind) != 0) {
                    // The newer record has an attachment this copy lacks: its stamp becomes 0, as for
                    // a new entry, so that every pass downloads it until a download succeeds (a local
                    // stamp of a removal would otherwise count as newer than the file).
                    if (found->flags[kindIndex(kind)] <= 0) {
                        sql += QStringLiteral(", %1 = 0").arg(attachmentFacts(kind).stampColumn);
                    }
                    continue;
                }
                if (found->flags[kindIndex(kind)] > 0) {
                    filesToDelete.append({item.guid, kind});
                }
                sql += QStringLiteral(", %1 = 0, %2 = ?")
                           .arg(attachmentFacts(kind).flagColumn, attachmentFacts(kind).stampColumn);
                params.append(attachmentStamp(item, kind));
                found->flags[kindIndex(kind)] = 0;
            }
            sql += QStringLiteral(" WHERE PassItemID = ?");
            params.append(found->id);
            db.execute(sql, params);
            found->lastUpdate = item.lastUpdate;
        } else {
            // Flags stay 0 until a download succeeds; the stamp of an attachment still to come is 0,
            // so the next pass downloads it again if this one fails.
            for (AttachmentKind kind : kApplyOrder) {
                params.append(attachmentFlag(item, kind) != 0 ? 0.0 : attachmentStamp(item, kind));
            }
            const qint64 id = db.insert(
                QStringLiteral(
                    "INSERT INTO PassItem (PassItemClassID, PassItemColor, PassItemName, "
                    "PassItemOrder, PassItemIcon, PassItemLoginName, PassItemPassword, PassItemURL, "
                    "PassItemOther1, PassItemOther2, PassItemOther3, Status, PassItemLastUpdate, "
                    "PassItemGUID, PassItemImage, PassItemAudio, PassItemPhoto, PassItemIsImage, "
                    "PassItemIsAudio, PassItemIsPhoto) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                    "?, ?, ?, ?, ?, 0, 0, 0)"),
                params);
            local.insert(item.guid, LocalItem{id, item.lastUpdate, {0, 0, 0}});
        }
        ++result.itemsWritten;
    }
}

} // namespace

QCoro::Task<qint64> SyncStore::unsentChanges(QString databasePath)
{
    auto counting = SqlWorker::instance().run([databasePath]() -> qint64 {
        if (!QFileInfo::exists(databasePath)) {
            return 0;
        }
        const std::shared_ptr<SqlConnection> db = SqlConnection::open(databasePath);
        const QList<SqlRow> marker = db->query(
            QStringLiteral("SELECT CAST(SettingValue AS REAL) AS since FROM Setting WHERE SettingName = ?"),
            {kLastSyncSetting});
        // Before any pass ended well, everything counts (a stamp is never below -1e300).
        const double since =
            marker.isEmpty() ? -1e300 : marker.first().value(QStringLiteral("since")).toDouble();
        const QList<SqlRow> count = db->query(
            QStringLiteral(
                "SELECT (SELECT count(*) FROM PassClass WHERE CAST(PassClassLastUpdate AS REAL) > ?1) + "
                "(SELECT count(*) FROM PassItem WHERE max(CAST(PassItemLastUpdate AS REAL), "
                "CAST(coalesce(PassItemImage, 0) AS REAL), CAST(coalesce(PassItemAudio, 0) AS REAL), "
                "CAST(coalesce(PassItemPhoto, 0) AS REAL)) > ?1) AS unsent"),
            {since});
        return count.first().value(QStringLiteral("unsent")).toLongLong();
    });
    co_return co_await counting;
}

SyncStamps SyncStore::readStamps(SqlConnection& db)
{
    return readStamps(db, kItemStamps, {});
}

SyncStamps SyncStore::readStampsChangedAfter(SqlConnection& db, double since)
{
    // A stamp stored as a number is compared by SQLite as readStamps would compare it; a text or
    // blob (which readStamps parses or refuses) always comes along, whatever the column's declared
    // type, so the rows kept are those of readStamps with a stamp above since, plus rows the
    // caller's own check drops. NULL reads as 0, never above since (not negative).
    static const QString changedAfter =
        kItemStampsQuery +
        QStringLiteral(" WHERE PassItemLastUpdate > ?1 OR typeof(PassItemLastUpdate) IN ('text', 'blob') "
                       "OR PassItemImage > ?1 OR typeof(PassItemImage) IN ('text', 'blob') "
                       "OR PassItemAudio > ?1 OR typeof(PassItemAudio) IN ('text', 'blob') "
                       "OR PassItemPhoto > ?1 OR typeof(PassItemPhoto) IN ('text', 'blob')");
    Q_ASSERT(since >= 0);
    return readStamps(db, changedAfter, {since});
}

SyncStamps SyncStore::readStamps(SqlConnection& db, const QString& itemQuery, const QVariantList& params)
{
    SyncStamps stamps;
    const QString lastUpdate = QStringLiteral("lastUpdate");
    db.scan(kFolderStamps, {}, [&](const SqlCursor& row) {
        QString guid = guidValue(row, 0);
        if (!AttachmentStore::isGuid(guid)) {
            stamps.rejected.append(
                QStringLiteral("local folder GUID \"%1\" is not a UUID; skipped").arg(guid.left(64)));
            return;
        }
        stamps.folders.append(FolderStamp{std::move(guid), stampValue(row, 1, lastUpdate)});
    });

    const QString image = QStringLiteral("image"), audio = QStringLiteral("audio"),
                  photo = QStringLiteral("photo"), isImage = QStringLiteral("isImage"),
                  isAudio = QStringLiteral("isAudio"), isPhoto = QStringLiteral("isPhoto");
    // The rows come in index order: each is read with its id and the list is sorted by id. A row
    // whose GUID is not a UUID is only named (its stamps are not read, as they were never used).
    struct Read
    {
        qint64 id = 0;
        bool isGuid = false;
        ItemStamp stamp;
    };
    std::vector<Read> read;
    db.scan(itemQuery, params, [&](const SqlCursor& row) {
        Read& entry = read.emplace_back();
        entry.id = row.integer(0);
        ItemStamp& stamp = entry.stamp;
        stamp.guid = guidValue(row, 1);
        entry.isGuid = AttachmentStore::isGuid(stamp.guid);
        if (!entry.isGuid) {
            return;
        }
        stamp.image = stampValue(row, 2, image);
        stamp.audio = stampValue(row, 3, audio);
        stamp.photo = stampValue(row, 4, photo);
        stamp.isImage = flagValue(row, 5, isImage);
        stamp.isAudio = flagValue(row, 6, isAudio);
        stamp.isPhoto = flagValue(row, 7, isPhoto);
        stamp.lastUpdate = stampValue(row, 8, lastUpdate);
    });
    std::sort(read.begin(), read.end(), [](const Read& a, const Read& b) { return a.id < b.id; });
    stamps.items.reserve(static_cast<qsizetype>(read.size()));
    for (Read& entry : read) {
        if (!entry.isGuid) {
            stamps.rejected.append(QStringLiteral("local entry GUID \"%1\" is not a UUID; skipped")
                                       .arg(entry.stamp.guid.left(64)));
            continue;
        }
        stamps.items.append(std::move(entry.stamp));
    }
    return stamps;
}

QCoro::Task<SyncStamps> SyncStore::readStamps(VaultHandle vault)
{
    auto pending = vault.run([](SqlConnection& db) { return readStamps(db); });
    co_return co_await pending;
}

QCoro::Task<SyncStore::LocalSide> SyncStore::readLocalSide(VaultHandle vault)
{
    auto pending = vault.run([](SqlConnection& db) {
        LocalSide side;
        side.stamps = readStamps(db);
        side.deletedFolder = anyFolderDeleted(db);
        const QList<SqlRow> mark = db.query(
            QStringLiteral("SELECT SettingValue FROM Setting WHERE SettingName = ?"), {kLastSyncSetting});
        if (!mark.isEmpty()) {
            bool ok = false;
            const double value = mark.first().value(QStringLiteral("SettingValue")).toString().toDouble(&ok);
            if (ok) {
                side.lastPass = value;
            }
        }
        return side;
    });
    co_return co_await pending;
}

bool SyncStore::stampedAfter(const SyncStamps& stamps, double mark)
{
    // Written so that a stamp that compares with nothing (NaN) counts as after.
    if (!stamps.rejected.isEmpty()) {
        return true;
    }
    for (const FolderStamp& folder : stamps.folders) {
        if (!(folder.lastUpdate <= mark)) {
            return true;
        }
    }
    for (const ItemStamp& item : stamps.items) {
        if (!(item.lastUpdate <= mark && item.image <= mark && item.audio <= mark && item.photo <= mark)) {
            return true;
        }
    }
    return false;
}

QCoro::Task<QList<SqlRow>> SyncStore::folderRows(VaultHandle vault, QStringList guids)
{
    auto pending = vault.run([guids = std::move(guids)](SqlConnection& db) {
        return rowsByGuid(
            db,
            QStringLiteral("SELECT PassClassGUID, PassClassName, PassClassOrder, PassClassColor, "
                           "PassClassIcon, PassClassLastUpdate, Status FROM PassClass WHERE "
                           "PassClassGUID IN (%1)"),
            guids);
    });
    co_return co_await pending;
}

QCoro::Task<QList<SqlRow>> SyncStore::itemRows(VaultHandle vault, QStringList guids)
{
    auto pending = vault.run([guids = std::move(guids)](SqlConnection& db) {
        return rowsByGuid(
            db,
            QStringLiteral(
                "SELECT PassClass.PassClassGUID AS classGUID, PassItem.PassItemGUID, PassItemName, "
                "PassItemOrder, PassItemColor, PassItemIcon, PassItemLoginName, PassItemPassword, "
                "PassItemURL, PassItemOther1, PassItemOther2, PassItemOther3, PassItemImage, "
                "PassItemAudio, PassItemPhoto, PassItemIsImage, PassItemIsAudio, PassItemIsPhoto, "
                "PassItemLastUpdate, PassItem.Status AS Status FROM PassItem LEFT JOIN PassClass ON "
                "PassClass.PassClassID = PassItem.PassItemClassID WHERE PassItem.PassItemGUID IN "
                "(%1)"),
            guids);
    });
    co_return co_await pending;
}

QCoro::Task<SyncStore::ApplyResult> SyncStore::applyChanges(VaultHandle vault, ServerChanges changes,
                                                            WriteContext context)
{
    auto pending = vault.run([changes = std::move(changes), context = std::move(context)](SqlConnection& db) {
        ApplyResult result;
        QList<QPair<QString, AttachmentKind>> filesToDelete;
        QStringList keptFiles;
        // Files go with the rows that no longer name them: recorded in the same transaction and
        // deleted after it (AttachmentCommit), so a stop in between leaves no file a row disowns.
        AttachmentCommit files(db, context.userDirectory, "apply-changes");
        result.fileNotes = files.commit([&] {
            QHash<QString, LocalFolder> folders;
            for (const SqlRow& row : db.query(QStringLiteral(
                     "SELECT PassClassID, PassClassGUID, PassClassLastUpdate, Status FROM PassClass"))) {
                const QString guid = row.value(QStringLiteral("PassClassGUID")).toString();
                if (!folders.contains(guid)) {
                    folders.insert(
                        guid, LocalFolder{
                                  rowvalues::optionalInteger(row, QStringLiteral("PassClassID")).value_or(0),
                                  stampValue(row, QStringLiteral("PassClassLastUpdate")),
                                  rowvalues::optionalInteger(row, QStringLiteral("Status")).value_or(1)});
                }
            }
            applyFolders(db, changes.folders, folders, result);

            // Only the rows of the entries that arrived: a first pass writes its slices into a growing
            // table, and reading all of it for every slice cost more than the writing.
            QJsonArray arrived;
            for (const ServerItem& item : changes.items) {
                arrived.append(item.guid);
            }
            QHash<QString, LocalItem> items;
            for (const SqlRow& row : db.query(
                     QStringLiteral("SELECT PassItemID, PassItemGUID, PassItemLastUpdate, PassItemIsImage, "
                                    "PassItemIsAudio, PassItemIsPhoto FROM PassItem WHERE PassItemGUID IN "
                                    "(SELECT value FROM json_each(?))"),
                     {QString::fromUtf8(QJsonDocument(arrived).toJson(QJsonDocument::Compact))})) {
                const QString guid = row.value(QStringLiteral("PassItemGUID")).toString();
                if (!items.contains(guid)) {
                    items.insert(
                        guid,
                        LocalItem{rowvalues::optionalInteger(row, QStringLiteral("PassItemID")).value_or(0),
                                  stampValue(row, QStringLiteral("PassItemLastUpdate")),
                                  {flagValue(row, QStringLiteral("PassItemIsImage")),
                                   flagValue(row, QStringLiteral("PassItemIsAudio")),
                                   flagValue(row, QStringLiteral("PassItemIsPhoto"))}});
                }
            }
            applyItems(db, changes.items, folders, items, result, filesToDelete);
            for (const auto& [guid, kind] : filesToDelete) {
                const QString name = AttachmentStore::fileName(guid, kind);
                const QString path = context.userDirectory + QLatin1Char('/') + name;
                if (modifiedSince(path, context.passStart)) {
                    keptFiles.append(QStringLiteral("%1 changed during the pass; kept").arg(path));
                } else {
                    files.remove(name);
                }
            }
        });
        result.fileNotes += keptFiles;
        return result;
    });
    co_return co_await pending;
}

QCoro::Task<QStringList> SyncStore::detachFromDeletedFolders(VaultHandle vault, QSet<QString> unsettled)
{
    auto pending = vault.run([unsettled = std::move(unsettled)](SqlConnection& db) {
        QStringList moved;
        const QVariantList deleted{static_cast<int>(RecordStatus::Deleted)};
        // Most passes find no deleted folder and read no entry. Otherwise the entries are found
        // through the stamps index (it holds each entry's folder), not by reading every row.
        if (!anyFolderDeleted(db)) {
            return moved;
        }
        db.transaction([&] {
            std::vector<std::pair<qint64, QString>> found;
            db.scan(QStringLiteral("SELECT PassItemID, PassItemGUID FROM PassItem WHERE PassItemClassID IN "
                                   "(SELECT PassClassID FROM PassClass WHERE Status = ?)"),
                    deleted,
                    [&](const SqlCursor& row) { found.emplace_back(row.integer(0), guidValue(row, 1)); });
            std::sort(found.begin(), found.end());
            const double now = nowSeconds();
            for (const auto& [id, guid] : found) {
                if (unsettled.contains(guid)) {
                    continue;
                }
                db.execute(QStringLiteral("UPDATE PassItem SET PassItemClassID = 0, PassItemLastUpdate = ? "
                                          "WHERE PassItemID = ?"),
                           {now, id});
                moved.append(guid);
            }
        });
        return moved;
    });
    co_return co_await pending;
}

QCoro::Task<std::optional<SyncStore::Attachment>> SyncStore::attachment(VaultHandle vault, QString guid,
                                                                        AttachmentKind kind)
{
    auto pending = vault.run([guid = std::move(guid), kind](SqlConnection& db) -> std::optional<Attachment> {
        const QString flag = attachmentFacts(kind).flagColumn;
        const QString stamp = attachmentFacts(kind).stampColumn;
        const QList<SqlRow> rows = db.query(
            QStringLiteral("SELECT %1, %2 FROM PassItem WHERE PassItemGUID = ?").arg(flag, stamp), {guid});
        if (rows.isEmpty()) {
            return std::nullopt;
        }
        return Attachment{flagValue(rows.first(), flag), stampValue(rows.first(), stamp)};
    });
    co_return co_await pending;
}

QCoro::Task<QStringList> SyncStore::commitDownloads(VaultHandle vault, QList<FinishedDownload> downloads,
                                                    WriteContext context)
{
    auto pending =
        vault.run([downloads = std::move(downloads), context = std::move(context)](SqlConnection& db) {
            QStringList kept;
            // The part files not put in place (all of them when the batch failed); a kept one has
            // another name by now.
            const auto removeParts = [&downloads, &kept] {
                const QSet<QString> keptFiles(kept.cbegin(), kept.cend());
                for (const FinishedDownload& download : downloads) {
                    if (!keptFiles.contains(download.transfer.file)) {
                        QFile::remove(download.partPath);
                    }
                }
            };
            // One transaction for the batch (one durable write instead of one per file), and one look
            // through the table for all of the batch's entries. Each file kept becomes "<file>.new" and
            // is put in place after the commit, so the row's new stamp and the new file come together
            // whenever the process stops (AttachmentCommit).
            const auto rowsOfBatch = [&](AttachmentCommit& files) {
                kept.clear();
                QStringList guids;
                for (const FinishedDownload& download : downloads) {
                    guids.append(download.transfer.guid);
                }
                QHash<QString, SqlRow> rows;
                for (const SqlRow& row : rowsByGuid(
                         db,
                         QStringLiteral("SELECT PassItemID, PassItemGUID, PassItemIsImage, PassItemImage, "
                                        "PassItemIsAudio, PassItemAudio, PassItemIsPhoto, PassItemPhoto FROM "
                                        "PassItem WHERE PassItemGUID IN (%1)"),
                         guids)) {
                    const QString guid = row.value(QStringLiteral("PassItemGUID")).toString();
                    if (!rows.contains(guid)) {
                        rows.insert(guid, row);
                    }
                }
                for (const FinishedDownload& download : downloads) {
                    const FileTransfer& transfer = download.transfer;
                    const QString flag = attachmentFacts(transfer.kind).flagColumn;
                    const QString stamp = attachmentFacts(transfer.kind).stampColumn;
                    const QString target = context.userDirectory + QLatin1Char('/') + transfer.file;
                    const auto row = rows.constFind(transfer.guid);
                    if (row == rows.cend() || flagValue(*row, flag) != transfer.plannedFlag ||
                        stampValue(*row, stamp) != transfer.plannedStamp ||
                        modifiedSince(target, context.passStart)) {
                        continue; // changed here since the plan: the local state stays
                    }
                    if (!files.replaceWithDownload(transfer.file, download.partPath)) {
                        continue; // no part file: nothing to put in place
                    }
                    db.execute(QStringLiteral("UPDATE PassItem SET %1 = ?, %2 = 1 WHERE PassItemID = ?")
                                   .arg(stamp, flag),
                               {transfer.timestamp, row->value(QStringLiteral("PassItemID"))});
                    kept.append(transfer.file);
                }
            };
            try {
                AttachmentCommit files(db, context.userDirectory, "commit-downloads");
                files.commit([&] { rowsOfBatch(files); }, AttachmentCommit::Clearing::WithNextCommit);
            } catch (...) {
                kept.clear();
                removeParts();
                throw;
            }
            removeParts();
            return kept;
        });
    co_return co_await pending;
}

} // namespace kavira
