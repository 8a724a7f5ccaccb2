#include "store/ItemRepository.h"

#include "attachments/AttachmentStore.h"
#include "protect/FieldCipher.h"
#include "session/SignedInUser.h"
#include "shell/EventBus.h"
#include "store/AttachmentCommit.h"
#include "store/RecordStatus.h"
#include "store/RowSql.h"
#include "store/RowValues.h"
#include "store/SettingsRepository.h"
#include "store/SqlCursor.h"
#include "store/StoreError.h"
#include "store/SyncTrigger.h"
#include "store/UnreadableFields.h"
#include "store/VaultDatabase.h"
#include "store/VaultTime.h"

#include <QUuid>

#include <algorithm>

namespace kavira {

namespace {

const QString kListColumns = QStringLiteral(
    "PassItemID, PassItemClassID, PassItemOrder, PassItemName, PassItemGUID, PassItemColor, PassItemIcon, "
    "PassItemLastUpdate, PassItemLoginName, PassItemPassword, PassItemURL, PassItemOther1, PassItemOther2, "
    "PassItemOther3, Status");
const QString kAllColumns = QStringLiteral(
    "PassItemID, PassItemClassID, PassItemOrder, PassItemName, PassItemGUID, PassItemColor, PassItemIcon, "
    "PassItemLastUpdate, PassItemLoginName, PassItemPassword, PassItemURL, PassItemOther1, PassItemOther2, "
    "PassItemOther3, PassItemImage, PassItemAudio, PassItemPhoto, PassItemIsImage, PassItemIsAudio, "
    "PassItemIsPhoto, Status");
const QString kSetOrder =
    QStringLiteral("UPDATE PassItem SET PassItemOrder = ?, PassItemLastUpdate = ? WHERE PassItemID = ?");
// A listing's renumbering keeps the stamp: it changes no order the user sees, and a new stamp would
// let this copy (with whatever else it holds) win over an edit made on another machine that this
// one has not fetched yet.
const QString kRenumber = QStringLiteral("UPDATE PassItem SET PassItemOrder = ? WHERE PassItemID = ?");

qint64 requireId(const VaultItem& item)
{
    if (!item.id) {
        throw StoreError("the entry has no id");
    }
    return *item.id;
}

// Which of the seven texts a listing decrypts: all of them, or the two the entry list shows.
enum class ListedTexts
{
    All,
    Shown,
};

// kListColumns by position.
enum ListColumn : int
{
    ColId,
    ColFolder,
    ColOrder,
    ColName,
    ColGuid,
    ColColor,
    ColIcon,
    ColLastUpdate,
    ColLogin,
    ColPassword,
    ColUrl,
    ColOther1,
    ColOther2,
    ColOther3,
    ColStatus,
};

// The readings of VaultItem::fromRow (rowvalues), with the common stored types read straight from
// the cursor and any other one through the same QVariant conversion as there.
SqlRow singleValueRow(const QString& column, const QVariant& value)
{
    return SqlRow(std::make_shared<const SqlRow::Columns>(SqlRow::Columns{column}), QVariantList{value});
}

std::optional<qint64> integerAt(const SqlCursor& row, int index, const QString& column)
{
    switch (row.kind(index)) {
    case SqlCursor::Kind::Null:
        return std::nullopt;
    case SqlCursor::Kind::Integer:
        return row.integer(index);
    default:
        return rowvalues::optionalInteger(singleValueRow(column, row.value(index)), column);
    }
}

std::optional<QString> textAt(const SqlCursor& row, int index)
{
    switch (row.kind(index)) {
    case SqlCursor::Kind::Null:
        return std::nullopt;
    case SqlCursor::Kind::Text:
        return row.text(index);
    default:
        return row.value(index).toString();
    }
}

// Seconds of a stamp; the listing sorts by them. NULL throws as VaultItem::fromRow does.
double secondsAt(const SqlCursor& row, int index, const QString& column)
{
    switch (row.kind(index)) {
    case SqlCursor::Kind::Integer:
    case SqlCursor::Kind::Real:
        return row.real(index);
    case SqlCursor::Kind::Null:
        throw StoreError("column " + column.toStdString() + " is NULL; the row cannot be read");
    default: {
        bool ok = false;
        const double seconds = row.value(index).toDouble(&ok);
        if (!ok) {
            throw StoreError("column " + column.toStdString() + " does not hold a time");
        }
        return seconds;
    }
    }
}

// A listing read straight from the columns into entries (no SqlRow per row), in list order: by
// PassItemOrder (NULL first, as SQLite sorts it); entries sharing an order (several new ones at
// 10000, or fetched ones) by their stamp, then their GUID: values every machine holds alike, so
// every machine lists and numbers them the same way (a local row id would not be, and the numbers
// a listing writes stay on this machine). Sorted here rather than by ORDER BY: without an index
// SQLite copies every selected row, ciphertexts included, into a sorter, which costs more than
// sorting the keys. The texts that do not decrypt read as the marker, as in VaultItem::fromRow.
QList<VaultItem> listInOrder(SqlConnection& db, const QString& where, const QVariantList& params,
                             const QString& secret, ListedTexts texts)
{
    static const QString names[] = {QStringLiteral("PassItemID"),
                                    QStringLiteral("PassItemClassID"),
                                    QStringLiteral("PassItemOrder"),
                                    QStringLiteral("PassItemName"),
                                    QStringLiteral("PassItemGUID"),
                                    QStringLiteral("PassItemColor"),
                                    QStringLiteral("PassItemIcon"),
                                    QStringLiteral("PassItemLastUpdate"),
                                    QStringLiteral("PassItemLoginName"),
                                    QStringLiteral("PassItemPassword"),
                                    QStringLiteral("PassItemURL"),
                                    QStringLiteral("PassItemOther1"),
                                    QStringLiteral("PassItemOther2"),
                                    QStringLiteral("PassItemOther3"),
                                    QStringLiteral("Status")};
    struct Key
    {
        std::optional<qint64> order;
        double lastUpdate;
        qsizetype index;
    };
    std::vector<Key> keys;
    QList<VaultItem> read;
    FieldCipher::Decryptor decryptor(secret);
    db.scan(QStringLiteral("SELECT %1 FROM PassItem WHERE %2").arg(kListColumns, where), params,
            [&](const SqlCursor& row) {
                VaultItem item;
                item.id = integerAt(row, ColId, names[ColId]);
                item.folderId = integerAt(row, ColFolder, names[ColFolder]);
                item.order = integerAt(row, ColOrder, names[ColOrder]);
                if (const auto status = integerAt(row, ColStatus, names[ColStatus])) {
                    item.status = static_cast<int>(*status);
                }
                item.guid = textAt(row, ColGuid);
                item.color = textAt(row, ColColor);
                item.icon = textAt(row, ColIcon);
                const double seconds = secondsAt(row, ColLastUpdate, names[ColLastUpdate]);
                item.lastUpdate = secondsToTime(seconds);
                QStringList& unreadable = item.unreadableColumns;
                const auto decrypt = [&](int column) {
                    return UnreadableFields::decryptOrMark(row, column, names[column], decryptor, unreadable);
                };
                item.name = decrypt(ColName);
                item.loginName = decrypt(ColLogin);
                if (texts == ListedTexts::All) {
                    item.password = decrypt(ColPassword);
                    item.url = decrypt(ColUrl);
                    item.other1 = decrypt(ColOther1);
                    item.other2 = decrypt(ColOther2);
                    item.other3 = decrypt(ColOther3);
                }
                UnreadableFields::logOnce("entry", item.guid, unreadable);
                keys.push_back({item.order, seconds, read.size()});
                read.append(std::move(item));
            });
    std::sort(keys.begin(), keys.end(), [&read](const Key& a, const Key& b) {
        if (a.order != b.order) {
            return a.order < b.order; // an empty optional sorts first
        }
        if (a.lastUpdate != b.lastUpdate) {
            return a.lastUpdate < b.lastUpdate;
        }
        return read.at(a.index).guid.value_or(QString()) < read.at(b.index).guid.value_or(QString());
    });
    QList<VaultItem> sorted;
    sorted.reserve(read.size());
    for (const Key& key : keys) {
        sorted.append(std::move(read[key.index]));
    }
    return sorted;
}

// Numbers the listed entries 1, 2, ... and writes each changed order back.
void renumber(SqlConnection& db, QList<VaultItem>& items)
{
    db.transaction([&] {
        for (qsizetype i = 0; i < items.size(); ++i) {
            VaultItem& item = items[i];
            const qint64 position = i + 1;
            if (item.order != position) {
                item.order = position;
                db.execute(kRenumber, {position, requireId(item)});
            }
        }
    });
}

QList<VaultItem> listFolder(SqlConnection& db, qint64 folderId, const QString& secret, ListedTexts texts)
{
    const QString where = folderId == TrashFolderId ? QStringLiteral("PassItemClassID <> ? and Status = 2")
                                                    : QStringLiteral("PassItemClassID = ? and Status = 1");
    QList<VaultItem> items = listInOrder(db, where, {folderId}, secret, texts);
    renumber(db, items);
    return items;
}

QCoro::Task<void> setStatus(qint64 id, RecordStatus status)
{
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    auto pending = vault.run([id, status](SqlConnection& db) {
        db.execute(
            QStringLiteral("UPDATE PassItem SET Status = ?, PassItemLastUpdate = ? WHERE PassItemID = ?"),
            {static_cast<int>(status), nowSeconds(), id});
    });
    co_await pending;
}

// Picture, then voice note: a ciphertext replaces the file, nothing removes it. The files change
// with the row of the same job (AttachmentCommit).
void stageFiles(AttachmentCommit& commit, const QList<AttachmentStore::FileContent>& files)
{
    for (const AttachmentStore::FileContent& file : files) {
        if (file.cipher) {
            commit.replace(file.fileName, *file.cipher);
        } else {
            commit.remove(file.fileName);
        }
    }
}

qint64 writeInsert(SqlConnection& db, const VaultItem& item, const QString& secret)
{
    const RowSql insert = RowSql::insertOrReplace(QStringLiteral("PassItem"), item.toRow(secret));
    return db.insert(insert.sql, insert.params);
}

void writeUpdate(SqlConnection& db, const VaultItem& item, qint64 id, const QString& secret)
{
    using rowvalues::integerValue;
    using rowvalues::textValue;
    using rowvalues::timeValue;
    QString sql = QStringLiteral("UPDATE PassItem SET PassItemClassID = ?");
    QVariantList params{integerValue(item.folderId)};
    // A text that did not decrypt when read (and was not retyped) keeps its stored ciphertext.
    const auto addText = [&](const char* column, const std::optional<QString>& text) {
        const QString name = QLatin1String(column);
        if (item.unreadableColumns.contains(name) && text == UnreadableFields::marker()) {
            return;
        }
        sql += QStringLiteral(", %1 = ?").arg(name);
        params.append(FieldCipher::encryptField(text, secret));
    };
    addText("PassItemName", item.name);
    addText("PassItemLoginName", item.loginName);
    addText("PassItemPassword", item.password);
    addText("PassItemURL", item.url);
    addText("PassItemOther1", item.other1);
    addText("PassItemOther2", item.other2);
    addText("PassItemOther3", item.other3);
    sql += QStringLiteral(", PassItemColor = ?, PassItemIcon = ?, PassItemIsImage = ?, PassItemIsAudio = ?, "
                          "PassItemIsPhoto = ?, PassItemLastUpdate = ?");
    params << textValue(item.color) << textValue(item.icon) << item.isImage << item.isAudio << item.isPhoto
           << nowSeconds();
    const auto addTime = [&](const char* column, const std::optional<QDateTime>& time) {
        if (time) {
            sql += QStringLiteral(", %1 = ?").arg(QLatin1String(column));
            params.append(timeValue(*time));
        }
    };
    addTime("PassItemImage", item.imageTime);
    addTime("PassItemAudio", item.audioTime);
    addTime("PassItemPhoto", item.photoTime);
    if (item.order) {
        // SET expressions see the row before the update: the order is written only when the
        // entry changes folder, so it does not keep the position it had in the old one.
        sql +=
            QStringLiteral(", PassItemOrder = CASE WHEN PassItemClassID IS ? THEN PassItemOrder ELSE ? END");
        params.append(integerValue(item.folderId));
        params.append(*item.order);
    }
    sql += QStringLiteral(" WHERE PassItemID = ?");
    params.append(id);
    db.execute(sql, params);
}

void writeDeleted(SqlConnection& db, qint64 id)
{
    const double now = nowSeconds();
    db.execute(QStringLiteral("UPDATE PassItem SET Status = ?, PassItemIsImage = 0, PassItemIsAudio = 0, "
                              "PassItemIsPhoto = 0, PassItemImage = ?, PassItemAudio = ?, PassItemPhoto = ?, "
                              "PassItemLastUpdate = ? WHERE PassItemID = ?"),
               {static_cast<int>(RecordStatus::Deleted), now, now, now, now, id});
}

} // namespace

QCoro::Task<std::optional<VaultItem>> ItemRepository::getItem(qint64 id)
{
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    const QString secret = SignedInUser::masterPassword();
    auto pending = vault.run([id, secret](SqlConnection& db) -> std::optional<VaultItem> {
        const QList<SqlRow> rows =
            db.query(QStringLiteral("SELECT %1 FROM PassItem WHERE PassItemID = ? ORDER BY PassItemOrder")
                         .arg(kAllColumns),
                     {id});
        if (rows.isEmpty()) {
            return std::nullopt;
        }
        return VaultItem::fromRow(rows.first(), secret);
    });
    co_return co_await pending;
}

QCoro::Task<QList<VaultItem>> ItemRepository::listItems(qint64 folderId)
{
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    const QString secret = SignedInUser::masterPassword();
    // Query, decryption and renumbering in one worker job: the UI thread only gets the list.
    auto pending = vault.run(
        [folderId, secret](SqlConnection& db) { return listFolder(db, folderId, secret, ListedTexts::All); });
    co_return co_await pending;
}

QCoro::Task<QList<VaultItem>> ItemRepository::listShownItems(qint64 folderId)
{
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    const QString secret = SignedInUser::masterPassword();
    auto pending = vault.run([folderId, secret](SqlConnection& db) {
        return listFolder(db, folderId, secret, ListedTexts::Shown);
    });
    co_return co_await pending;
}

QCoro::Task<QList<VaultItem>> ItemRepository::listAllItems()
{
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    const QString secret = SignedInUser::masterPassword();
    auto pending = vault.run([secret](SqlConnection& db) {
        return listInOrder(db, QStringLiteral("Status = 1 or Status = 2"), {}, secret, ListedTexts::All);
    });
    co_return co_await pending;
}

QCoro::Task<qint64> ItemRepository::insertItem(VaultItem item)
{
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    const QString secret = SignedInUser::masterPassword();
    auto pending = vault.run(
        [item = std::move(item), secret](SqlConnection& db) { return writeInsert(db, item, secret); });
    co_return co_await pending;
}

QCoro::Task<void> ItemRepository::updateItem(VaultItem item)
{
    const qint64 id = requireId(item);
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    const QString secret = SignedInUser::masterPassword();
    auto pending = vault.run(
        [item = std::move(item), secret, id](SqlConnection& db) { writeUpdate(db, item, id, secret); });
    co_await pending;
}

QCoro::Task<void> ItemRepository::setItemOrder(VaultItem item)
{
    const qint64 id = requireId(item);
    if (!item.order) {
        throw StoreError("the entry has no order");
    }
    const qint64 order = *item.order;
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    auto pending = vault.run([id, order](SqlConnection& db) {
        db.execute(kSetOrder, {order, nowSeconds(), id});
    });
    co_await pending;
}

// Up (order o > 1): every row of the folder holding o - 1 (any status) moves to o, this entry to
// o - 1. Down: unless o is the highest order of the folder's rows (any status), the rows holding
// o + 1 move to o and this entry to o + 1. The neighbours get a new time as well as the moved entry:
// their order changed too, and without a new time the other machines would keep the old one and
// show the two entries at the same place. Order and folder id are integers written into the
// statements as numbers.
QCoro::Task<VaultItem> ItemRepository::moveItem(VaultItem item, bool up)
{
    const qint64 id = requireId(item);
    if (!item.order || !item.folderId) {
        throw StoreError("the entry has no order or folder");
    }
    const qint64 order = *item.order;
    const qint64 folder = *item.folderId;
    if (up && order <= 1) {
        co_return item;
    }
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    auto pending = vault.run([id, order, folder, up](SqlConnection& db) -> std::optional<qint64> {
        return db.transaction([&]() -> std::optional<qint64> {
            if (up) {
                const double now = nowSeconds();
                db.execute(QStringLiteral("UPDATE PassItem SET PassItemOrder = PassItemOrder + 1, "
                                          "PassItemLastUpdate = ? WHERE PassItemOrder = %1 - 1 AND "
                                          "PassItemClassID = %2")
                               .arg(order)
                               .arg(folder),
                           {now});
                db.execute(kSetOrder, {order - 1, now, id});
                return order - 1;
            }
            const QList<SqlRow> rows =
                db.query(QStringLiteral("select max(PassItemOrder) as PassItemOrder from "
                                        "PassItem where PassItemClassID = %1")
                             .arg(folder));
            const QVariant max =
                rows.isEmpty() ? QVariant() : rows.first().value(QStringLiteral("PassItemOrder"));
            if (!max.isNull() && max.toLongLong() == order) {
                return std::nullopt;
            }
            const double now = nowSeconds();
            db.execute(QStringLiteral("UPDATE PassItem SET PassItemOrder = PassItemOrder - 1, "
                                      "PassItemLastUpdate = ? WHERE PassItemOrder = %1 + 1 AND "
                                      "PassItemClassID = %2")
                           .arg(order)
                           .arg(folder),
                       {now});
            db.execute(kSetOrder, {order + 1, now, id});
            return order + 1;
        });
    });
    const std::optional<qint64> moved = co_await pending;
    if (moved) {
        item.order = *moved;
    }
    co_return item;
}

QCoro::Task<void> ItemRepository::setItemTrashed(qint64 id)
{
    co_await setStatus(id, RecordStatus::Trashed);
}

QCoro::Task<void> ItemRepository::setItemRestored(qint64 id)
{
    co_await setStatus(id, RecordStatus::Active);
}

QCoro::Task<void> ItemRepository::setItemDeleted(qint64 id)
{
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    auto pending = vault.run([id](SqlConnection& db) { writeDeleted(db, id); });
    co_await pending;
}

QCoro::Task<void> ItemRepository::detachItemsFromFolder(qint64 folderId)
{
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    auto pending = vault.run([folderId](SqlConnection& db) {
        db.execute(
            QStringLiteral(
                "UPDATE PassItem SET PassItemClassID = 0, PassItemLastUpdate = ? WHERE PassItemClassID = ?"),
            {nowSeconds(), folderId});
    });
    co_await pending;
}

QCoro::Task<qint64> ItemRepository::createItem(VaultItem item, std::optional<QByteArray> picture,
                                               std::optional<QByteArray> voiceNote)
{
    const QDateTime now = QDateTime::currentDateTime();
    item.lastUpdate = now;
    item.imageTime = now;
    item.audioTime = now;
    item.photoTime = now;
    item.isImage = picture ? 1 : 0;
    item.isAudio = voiceNote ? 1 : 0;
    item.isPhoto = 0;
    item.guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    item.icon = rowvalues::iconFor(item.name);
    item.color = co_await SettingsRepository::getSetting(QStringLiteral("DefaultColor"));
    item.order = 10000;
    auto encrypting =
        AttachmentStore::encryptAttachments(*item.guid, std::move(picture), std::move(voiceNote));
    const QList<AttachmentStore::FileContent> files = co_await encrypting;
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    const QString secret = SignedInUser::masterPassword();
    const QString directory = SignedInUser::directory();
    // The files and the row in one job: a stop before the commit leaves neither (the files were
    // only ".new", cleared at the next open), one after it both.
    auto pending = vault.run([item = std::move(item), files, secret, directory](SqlConnection& db) {
        AttachmentCommit commit(db, directory, "create-item");
        stageFiles(commit, files);
        qint64 id = 0;
        commit.commit([&] { id = writeInsert(db, item, secret); });
        return id;
    });
    const qint64 id = co_await pending;
    EventBus::instance().publish(ItemCreated{id});
    SyncTrigger::startSync();
    co_return id;
}

QCoro::Task<void> ItemRepository::editItem(VaultItem item, std::optional<QByteArray> picture,
                                           std::optional<QByteArray> voiceNote)
{
    const qint64 id = requireId(item);
    item.isImage = picture ? 1 : 0;
    item.isAudio = voiceNote ? 1 : 0;
    auto encrypting = AttachmentStore::encryptAttachments(item.guid.value_or(QString()), std::move(picture),
                                                          std::move(voiceNote));
    const QList<AttachmentStore::FileContent> files = co_await encrypting;
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    const QString secret = SignedInUser::masterPassword();
    const QString directory = SignedInUser::directory();
    // The files and the row (with its new stamps) change together: see AttachmentCommit.
    auto pending = vault.run([item = std::move(item), id, files, secret, directory](SqlConnection& db) {
        AttachmentCommit commit(db, directory, "edit-item");
        stageFiles(commit, files);
        commit.commit([&] { writeUpdate(db, item, id, secret); });
    });
    co_await pending;
    EventBus::instance().publish(ItemsChanged{});
    SyncTrigger::startSync();
}

QCoro::Task<ItemMerge::Result> ItemRepository::saveEdit(VaultItem base, VaultItem mine,
                                                        AttachmentEdit picture, AttachmentEdit voiceNote)
{
    const qint64 id = requireId(base);
    auto encrypting =
        AttachmentStore::encryptAttachments(base.guid.value_or(QString()), picture.bytes, voiceNote.bytes);
    QList<AttachmentStore::FileContent> encrypted = co_await encrypting;
    // Picture first, then the voice note, as every save writes them; untouched ones not at all.
    QList<AttachmentStore::FileContent> files;
    if (picture.changed) {
        files.append(encrypted.at(0));
    }
    if (voiceNote.changed) {
        files.append(encrypted.at(1));
    }
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    const QString secret = SignedInUser::masterPassword();
    const QString directory = SignedInUser::directory();
    auto pending =
        vault.run([base = std::move(base), mine = std::move(mine), files, secret, directory, id,
                   picture = picture.changed ? std::optional<int>(picture.bytes ? 1 : 0) : std::nullopt,
                   voice = voiceNote.changed ? std::optional<int>(voiceNote.bytes ? 1 : 0)
                                             : std::nullopt](SqlConnection& db) {
            const QList<SqlRow> rows = db.query(
                QStringLiteral("SELECT %1 FROM PassItem WHERE PassItemID = ?").arg(kAllColumns), {id});
            if (rows.isEmpty()) {
                throw StoreError("the entry is gone");
            }
            const VaultItem current = VaultItem::fromRow(rows.first(), secret);
            ItemMerge::Result result = ItemMerge::merge(base, mine, current);
            VaultItem& item = result.item;
            item.isImage = picture.value_or(current.isImage);
            item.isAudio = voice.value_or(current.isAudio);
            item.imageTime = picture ? mine.imageTime : std::nullopt;
            item.audioTime = voice ? mine.audioTime : std::nullopt;
            item.photoTime.reset();
            AttachmentCommit commit(db, directory, "edit-item");
            stageFiles(commit, files);
            commit.commit([&] { writeUpdate(db, item, id, secret); });
            return result;
        });
    ItemMerge::Result result = co_await pending;
    EventBus::instance().publish(ItemsChanged{});
    SyncTrigger::startSync();
    co_return result;
}

QCoro::Task<void> ItemRepository::trashItem(qint64 id)
{
    co_await setItemTrashed(id);
    EventBus::instance().publish(ItemStatusChanged{id});
    SyncTrigger::startSync();
}

QCoro::Task<void> ItemRepository::restoreItem(qint64 id)
{
    co_await setItemRestored(id);
    EventBus::instance().publish(ItemStatusChanged{id});
    SyncTrigger::startSync();
}

QCoro::Task<void> ItemRepository::deleteItem(qint64 id, QString guid)
{
    // A GUID that cannot name files fails before the row changes.
    AttachmentStore::checkGuid(guid);
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    const QString directory = SignedInUser::directory();
    // The row marked deleted and its files recorded for deletion in one transaction: a stop in
    // between cannot leave files that no row names (the next open deletes them).
    auto pending = vault.run([id, guid, directory](SqlConnection& db) {
        AttachmentCommit commit(db, directory, "delete-item");
        commit.commit([&] {
            writeDeleted(db, id);
            for (const AttachmentKind kind :
                 {AttachmentKind::VoiceNote, AttachmentKind::Picture, AttachmentKind::Photo}) {
                commit.remove(AttachmentStore::fileName(guid, kind));
            }
        });
    });
    co_await pending;
    EventBus::instance().publish(ItemStatusChanged{id});
    SyncTrigger::startSync();
}

QCoro::Task<void> ItemRepository::moveItemUp(VaultItem item)
{
    if (!item.order || *item.order <= 1) {
        co_return;
    }
    co_await moveItem(std::move(item), true);
    EventBus::instance().publish(ItemsChanged{});
}

QCoro::Task<void> ItemRepository::moveItemDown(VaultItem item)
{
    co_await moveItem(std::move(item), false);
    EventBus::instance().publish(ItemsChanged{});
}

} // namespace kavira
