/*
 * Reads and writes the PassClass table and tells the rest of the program about changes. Database
 * work follows one path: wait for the vault handle, fetch the master password where names are
 * involved, run a job on the vault's worker and await its result. insertFolder(), updateFolder(),
 * moveFolder() and markFolderDeleted() only touch the table; createFolder(), editFolder(),
 * deleteFolder() and the two move wrappers call them and publish an event afterwards, so that a
 * listener reading the table finds the new state. The two pseudo-folders are built in memory from
 * item counts.
 */
#include "store/FolderRepository.h"

#include "protect/FieldCipher.h"
#include "session/SignedInUser.h"
#include "shell/EventBus.h"
#include "shell/TextTable.h"
#include "store/ItemRepository.h"
#include "store/RecordStatus.h"
#include "store/RowSql.h"
#include "store/RowValues.h"
#include "store/SettingsRepository.h"
#include "store/StoreError.h"
#include "store/SyncTrigger.h"
#include "store/UnreadableFields.h"
#include "store/VaultDatabase.h"
#include "store/VaultTime.h"

#include <QUuid>

namespace kavira {

namespace {

// Class 0 with status 1 counts as unfiled, status 2 as trashed whatever the folder, so no item is
// in both counts.
const QString kCountUnfiled =
    QStringLiteral("SELECT count(PassItemID) AS n FROM PassItem WHERE PassItemClassID = 0 and Status = 1");
const QString kCountTrashed = QStringLiteral("SELECT count(PassItemID) AS n FROM PassItem WHERE Status = 2");
// Folders sharing an order are put by stamp, then GUID: values every machine holds alike, so every
// machine numbers them the same way (the numbers a listing writes are not stamped and stay local).
const QString kListing = QStringLiteral(
    "select PassClass.*, count(PassItem.PassItemID) as itemCount from PassClass left join PassItem on "
    "PassClass.PassClassID = PassItem.PassItemClassID and PassItem.Status = 1 where PassClass.Status = 1 "
    "GROUP "
    "BY PassClass.PassClassID order by PassClass.PassClassOrder, PassClass.PassClassLastUpdate, "
    "PassClass.PassClassGUID");
const QString kSetOrder = QStringLiteral("UPDATE PassClass SET PassClassOrder = ? WHERE PassClassID = ?");
const QString kMoveTo =
    QStringLiteral("UPDATE PassClass SET PassClassOrder = ?, PassClassLastUpdate = ? WHERE PassClassID = ?");

// The statement must call its count "n".
qint64 countOf(SqlConnection& db, const QString& sql)
{
    const QList<SqlRow> rows = db.query(sql);
    return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("n")).toLongLong();
}

// Any id but TrashFolderId gets the "no folder" name. Order, GUID and time stay empty:
// listFolders() adds the order, and toRow() would throw for such a folder.
Folder pseudoFolder(qint64 id, qint64 count)
{
    Folder folder;
    folder.id = id;
    folder.name = translate(id == TrashFolderId ? QStringLiteral("trash") : QStringLiteral("no_folder"));
    folder.itemCount = count;
    return folder;
}

// Stops a folder without an id before any SQL runs: a NULL bound to "PassClassID = ?" matches no
// row, and the update would do nothing without an error.
qint64 requireId(const Folder& folder)
{
    if (!folder.id) {
        throw StoreError("the folder has no id");
    }
    return *folder.id;
}

// What the listing job hands back from the worker in one piece; the pseudo-folders are made from
// the two counts after the job.
struct FolderCounts
{
    qint64 trashed = 0;
    qint64 unfiled = 0;
    QList<Folder> folders;
};

} // namespace

QCoro::Task<QList<Folder>> FolderRepository::listFolders()
{
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    // Fetched before the job and captured by value, so the worker does not have to ask
    // SignedInUser.
    const QString secret = SignedInUser::masterPassword();
    // Counts, rows, names and the renumbering in one worker job.
    auto pending = vault.run([secret](SqlConnection& db) {
        FolderCounts result;
        result.trashed = countOf(db, kCountTrashed);
        result.unfiled = countOf(db, kCountUnfiled);
        // The item's status is tested in the join condition, not in WHERE, so a folder without
        // live items is still listed, with a count of 0.
        const QList<SqlRow> rows = db.query(kListing);
        result.folders.reserve(rows.size());
        for (const SqlRow& row : rows) {
            result.folders.append(Folder::fromRow(row, secret));
        }
        // Positions 1 and 2 belong to the pseudo-folders, so the real folders start at 3.
        db.transaction([&] {
            for (qsizetype i = 0; i < result.folders.size(); ++i) {
                Folder& folder = result.folders[i];
                const qint64 position = i + 3;
                // Only rows whose number is off are written: orders 3, 4, 10000 become 3, 4, 5
                // with one update. An empty order differs from every number and so gets one too.
                if (folder.order != position) {
                    folder.order = position;
                    db.execute(kSetOrder, {position, requireId(folder)});
                }
            }
        });
        return result;
    });
    FolderCounts listing = co_await pending;
    QList<Folder> folders;
    folders.reserve(listing.folders.size() + 2);
    folders.append(pseudoFolder(TrashFolderId, listing.trashed));
    folders.last().order = 1;
    folders.append(pseudoFolder(NoFolderId, listing.unfiled));
    folders.last().order = 2;
    folders.append(listing.folders);
    co_return folders;
}

QCoro::Task<std::optional<Folder>> FolderRepository::getFolder(qint64 id)
{
    // The pseudo-folders have no row to look up. Unlike in listFolders(), their order stays empty
    // here.
    if (id == TrashFolderId) {
        co_return pseudoFolder(id, co_await countTrashedItems());
    }
    if (id == NoFolderId) {
        co_return pseudoFolder(id, co_await countUnfiledItems());
    }
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    const QString secret = SignedInUser::masterPassword();
    auto pending = vault.run([id, secret](SqlConnection& db) -> std::optional<Folder> {
        // There is no test of Status, so a folder marked deleted is found as well, and itemCount
        // stays empty because it is not selected.
        const QList<SqlRow> rows =
            db.query(QStringLiteral(
                         "SELECT PassClassID, PassClassOrder, PassClassName, PassClassGUID, PassClassColor, "
                         "PassClassIcon, PassClassLastUpdate FROM PassClass WHERE PassClassID = ? ORDER BY "
                         "PassClassOrder"),
                     {id});
        if (rows.isEmpty()) {
            return std::nullopt;
        }
        return Folder::fromRow(rows.first(), secret);
    });
    co_return co_await pending;
}

QCoro::Task<qint64> FolderRepository::countUnfiledItems()
{
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    auto pending = vault.run([](SqlConnection& db) { return countOf(db, kCountUnfiled); });
    co_return co_await pending;
}

QCoro::Task<qint64> FolderRepository::countTrashedItems()
{
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    auto pending = vault.run([](SqlConnection& db) { return countOf(db, kCountTrashed); });
    co_return co_await pending;
}

QCoro::Task<qint64> FolderRepository::insertFolder(Folder folder)
{
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    const QString secret = SignedInUser::masterPassword();
    auto pending = vault.run([folder = std::move(folder), secret](SqlConnection& db) {
        // INSERT OR REPLACE deletes a conflicting row before inserting, so columns that toRow()
        // leaves out, such as Status, take their table defaults.
        const RowSql insert = RowSql::insertOrReplace(QStringLiteral("PassClass"), folder.toRow(secret));
        return db.insert(insert.sql, insert.params);
    });
    co_return co_await pending;
}

QCoro::Task<void> FolderRepository::updateFolder(Folder folder)
{
    // Read before folder is moved into the job below.
    const qint64 id = requireId(folder);
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    const QString secret = SignedInUser::masterPassword();
    auto pending = vault.run([folder = std::move(folder), secret, id](SqlConnection& db) {
        // A name that did not decrypt and was not retyped keeps its stored ciphertext.
        if (folder.nameUnreadable && folder.name == UnreadableFields::marker()) {
            // Both tests are needed: the flag stays set after the user has typed a new name, and
            // the text alone could be a readable name that equals the marker.
            db.execute(
                QStringLiteral("UPDATE PassClass SET PassClassColor = ?, PassClassIcon = ?, "
                               "PassClassLastUpdate = ? WHERE PassClassID = ?"),
                {rowvalues::textValue(folder.color), rowvalues::textValue(folder.icon), nowSeconds(), id});
            return;
        }
        // Order and GUID are not written, whatever the argument holds.
        db.execute(
            QStringLiteral("UPDATE PassClass SET PassClassColor = ?, PassClassName = ?, PassClassIcon = ?, "
                           "PassClassLastUpdate = ? WHERE PassClassID = ?"),
            {rowvalues::textValue(folder.color), FieldCipher::encryptField(folder.name, secret),
             rowvalues::textValue(folder.icon), nowSeconds(), id});
    });
    co_await pending;
}

// Changes this row alone, without a new time. Two folders may share a number afterwards, until the
// next listing numbers them again.
QCoro::Task<void> FolderRepository::setFolderOrder(Folder folder)
{
    const qint64 id = requireId(folder);
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    QVariantList params{rowvalues::integerValue(folder.order), id};
    co_await vault.execute(kSetOrder, std::move(params));
}

// Up (order o > 1): the folder holding o - 1 moves to o, this one to o - 1. Down: unless o is the
// highest order of all rows, the folder holding o + 1 moves to o and this one to o + 1. The
// neighbour statement matches rows of every status. Both folders get a new time: a move is a
// change that the next synchronisation must carry to the other machines. The orders are integers
// written into the statement as numbers.
QCoro::Task<Folder> FolderRepository::moveFolder(Folder folder, bool up)
{
    const qint64 id = requireId(folder);
    if (!folder.order) {
        throw StoreError("the folder has no order");
    }
    const qint64 order = *folder.order;
    // Only 1 or less stops here, so the first real folder, at 3, moves to 2 until the next listing
    // makes it 3 again.
    if (up && order <= 1) {
        co_return folder;
    }
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    auto pending = vault.run([id, order, up](SqlConnection& db) -> std::optional<qint64> {
        return db.transaction([&]() -> std::optional<qint64> {
            if (up) {
                const double now = nowSeconds();
                // The neighbour goes first. With order 5, the folder at 4 becomes 5 and then this
                // one, picked by id, becomes 4; the other way round both would stand at 4 and the
                // neighbour statement would push both to 5.
                db.execute(QStringLiteral("UPDATE PassClass SET PassClassOrder = PassClassOrder + 1, "
                                          "PassClassLastUpdate = ? WHERE PassClassOrder = %1 - 1")
                               .arg(order),
                           {now});
                db.execute(kMoveTo, {order - 1, now, id});
                return order - 1;
            }
            const QList<SqlRow> rows =
                db.query(QStringLiteral("select max(PassClassOrder) as PassClassOrder from PassClass"));
            // max() over no values still gives one row, holding NULL, so the value is tested as
            // well as the list. NULL does not stop the move.
            const QVariant max =
                rows.isEmpty() ? QVariant() : rows.first().value(QStringLiteral("PassClassOrder"));
            if (!max.isNull() && max.toLongLong() == order) {
                return std::nullopt;
            }
            const double now = nowSeconds();
            // The mirror image, with the neighbour first for the same reason: from order 5, the
            // folder at 6 becomes 5 and this one 6.
            db.execute(QStringLiteral("UPDATE PassClass SET PassClassOrder = PassClassOrder - 1, "
                                      "PassClassLastUpdate = ? WHERE PassClassOrder = %1 + 1")
                           .arg(order),
                       {now});
            db.execute(kMoveTo, {order + 1, now, id});
            return order + 1;
        });
    });
    const std::optional<qint64> moved = co_await pending;
    // Empty means the folder was already last: nothing was written and it keeps its order.
    if (moved) {
        folder.order = *moved;
    }
    co_return folder;
}

// The row stays and gets a new time, so that the next synchronisation can carry the deletion;
// listFolders() no longer shows it because it asks for status 1.
QCoro::Task<void> FolderRepository::markFolderDeleted(qint64 id)
{
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    auto pending = vault.run([id](SqlConnection& db) {
        db.execute(
            QStringLiteral("UPDATE PassClass SET Status = ?, PassClassLastUpdate = ? WHERE PassClassID = ?"),
            {static_cast<int>(RecordStatus::Deleted), nowSeconds(), id});
    });
    co_await pending;
}

QCoro::Task<qint64> FolderRepository::createFolder(std::optional<QString> name)
{
    Folder folder;
    folder.lastUpdate = QDateTime::currentDateTime();
    folder.guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Has to come before the name is moved into the folder below.
    folder.icon = rowvalues::iconFor(name);
    // Sorts behind folders that a listing has numbered, until the next listing gives the real
    // position: after five real folders at 3 to 7, it becomes 8.
    folder.order = 10000;
    folder.name = std::move(name);
    folder.color = co_await SettingsRepository::getSetting(QStringLiteral("DefaultColor"));
    // Copied because folder is moved into insertFolder() and the upload still needs the GUID.
    const QString guid = *folder.guid;
    const qint64 id = co_await insertFolder(std::move(folder));
    EventBus::instance().publish(FolderCreated{id});
    SyncTrigger::startFolderUpload({guid});
    co_return id;
}

// The GUID is copied before folder is moved away. A folder without one is saved and announced, but
// no upload starts.
QCoro::Task<void> FolderRepository::editFolder(Folder folder)
{
    const std::optional<QString> guid = folder.guid;
    co_await updateFolder(std::move(folder));
    EventBus::instance().publish(FoldersChanged{});
    if (guid) {
        SyncTrigger::startFolderUpload({*guid});
    }
}

// The event waits for both steps, so that a screen reloading on it does not meet items still
// attached to the deleted folder.
QCoro::Task<void> FolderRepository::deleteFolder(qint64 id)
{
    co_await markFolderDeleted(id);
    co_await ItemRepository::detachItemsFromFolder(id);
    EventBus::instance().publish(FoldersChanged{});
    SyncTrigger::startSync();
}

QCoro::Task<void> FolderRepository::moveFolderUp(Folder folder)
{
    // An empty order ends quietly here instead of in moveFolder()'s StoreError, and a folder
    // already at the top causes no event.
    if (!folder.order || *folder.order <= 1) {
        co_return;
    }
    co_await moveFolder(std::move(folder), true);
    EventBus::instance().publish(FoldersChanged{});
}

// Has no check of its own: an empty order throws from moveFolder(), and the event goes out even
// when the folder was already last. Neither direction starts an upload; the new times leave the
// move to the next synchronisation.
QCoro::Task<void> FolderRepository::moveFolderDown(Folder folder)
{
    co_await moveFolder(std::move(folder), false);
    EventBus::instance().publish(FoldersChanged{});
}

} // namespace kavira
