/*
 * Exercises the entry store against a vault database: tests insert rows through fixture helpers,
 * call an ItemRepository operation through run, and read the stored columns back with raw SQL.
 * Inserted rows carry the stamp 1000.25, so a row that was given a new modification time can be
 * told from one that was not. Event recorders and the sync double show what was published and how
 * often a synchronisation was requested. Status 1 is active, 2 trashed and 3 deleted; a deleted
 * entry keeps its row.
 */
#include "VaultFixture.h"
#include "attachments/AttachmentError.h"
#include "attachments/AttachmentStore.h"
#include "protect/CipherError.h"
#include "session/SignedInUser.h"
#include "store/ItemRepository.h"
#include "store/RecordStatus.h"
#include "store/StoreError.h"
#include "store/UnreadableFields.h"
#include "store/VaultTime.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace kavira;
using namespace kavira::test;

class ItemRepositoryTest : public VaultFixture
{
protected:
    // An entry without a title becomes an empty string, so the result has as many elements as the
    // list and positions can be compared.
    QStringList names(const QList<VaultItem>& items)
    {
        QStringList result;
        for (const VaultItem& item : items) {
            result.append(item.name.value_or(QString()));
        }
        return result;
    }
    // Attachments lie in the signed-in user's directory, named by the entry's GUID plus a suffix:
    // _i.l for the picture, _a.l for the voice recording, _p.l for the photo.
    QString attachmentFile(const QString& guid, const char* suffix)
    {
        return SignedInUser::directory() + QLatin1Char('/') + guid + QLatin1String(suffix);
    }
    // Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this helper, and
    // the calling test goes on. The bytes go out as given, so callers encrypt them first.
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Gives the decrypted content, or an empty array when the file cannot be opened, so a missing
    // attachment shows up as a failed comparison with the expected bytes.
    QByteArray readPlain(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return FieldCipher::decryptBytes(file.readAll(), kPassword);
    }
};

// Stored orders 1, 2, 5 and 10000 become 1, 2, 3 and 4, in the returned entries and in the table
// alike. Only active entries of the listed folder are counted and rewritten.
TEST_F(ItemRepositoryTest, ListingSortsAndRenumbersWithoutStamping)
{
    const qint64 folder = addFolderRow(QStringLiteral("F"), 3);
    const qint64 a = addItemRow(QStringLiteral("a"), folder, 10000);
    const qint64 b = addItemRow(QStringLiteral("b"), folder, 2);
    const qint64 c = addItemRow(QStringLiteral("c"), folder, 5);
    const qint64 first = addItemRow(QStringLiteral("first"), folder, 1);
    const qint64 trashed = addItemRow(QStringLiteral("t"), folder, 3, 2);
    const qint64 elsewhere = addItemRow(QStringLiteral("x"), 0, 7);

    const QList<VaultItem> items = run(ItemRepository::listItems(folder));
    EXPECT_EQ(names(items), (QStringList{"first", "b", "c", "a"}));
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].order, i + 1);
        // addItemRow stores the title followed by " password" as the password, so this shows that
        // texts were decrypted and belong to the right row.
        EXPECT_EQ(items[i].password, items[i].name.value() + QStringLiteral(" password"));
        // The listing does not read the attachment columns: flags stay zero and times stay unset,
        // whatever the row holds.
        EXPECT_EQ(items[i].isImage + items[i].isAudio + items[i].isPhoto, 0);
        EXPECT_FALSE(items[i].imageTime.has_value());
        EXPECT_EQ(items[i].status, 1);
    }
    // The trashed entry keeps its 3 although c now has 3 as well, so an order can occur twice in a
    // folder when statuses differ.
    const struct
    {
        qint64 id;
        qint64 order;
    } expected[] = {{first, 1}, {b, 2}, {c, 3}, {a, 4}, {trashed, 3}, {elsewhere, 7}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        EXPECT_EQ(itemColumn(e.id, QStringLiteral("PassItemOrder")).toLongLong(), e.order);
    }
    // A renumbered entry keeps its stamp: a new one would make this copy win over a newer edit made
    // on another machine and not fetched yet.
    EXPECT_EQ(raw()
                  .scalar(QStringLiteral("SELECT count(*) FROM PassItem WHERE PassItemLastUpdate <> 1000.25"))
                  .toInt(),
              0);
}

TEST_F(ItemRepositoryTest, EntriesSharingAnOrderAreListedByStampThenGuidNotByRowId)
{
    // Rows inserted in the opposite order of their stamps and GUIDs: another machine that fetched
    // them in another order must list and number them alike.
    const qint64 folder = addFolderRow(QStringLiteral("F"), 3);
    const struct
    {
        const char* name;
        double lastUpdate;
        const char* guid;
    } rows[] = {{"newest", 3000.5, "00000000-0000-4000-8000-000000000001"},
                {"same stamp, higher GUID", 2000.5, "BBBBBBBB-0000-4000-8000-000000000000"},
                {"same stamp, lower GUID", 2000.5, "AAAAAAAA-0000-4000-8000-000000000000"},
                {"oldest", 1000.5, "FFFFFFFF-0000-4000-8000-000000000000"}};
    // All four share the order 10000, which leaves the stamp to decide and then the GUID. The two
    // rows stamped 2000.5 differ only in the latter, and AAAAAAAA comes before BBBBBBBB.
    for (const auto& row : rows) {
        const qint64 id = addItemRow(QLatin1String(row.name), folder, 10000);
        raw().exec(QStringLiteral("UPDATE PassItem SET PassItemLastUpdate = %1, PassItemGUID = '%2' WHERE "
                                  "PassItemID = %3")
                       .arg(row.lastUpdate)
                       .arg(QLatin1String(row.guid))
                       .arg(id));
    }
    const QStringList expected{"oldest", "same stamp, lower GUID", "same stamp, higher GUID", "newest"};
    EXPECT_EQ(names(run(ItemRepository::listItems(folder))), expected);
    EXPECT_EQ(names(run(ItemRepository::listAllItems())), expected);
}

// The trash is a listing chosen by status instead of folder. Orders 1, 2 and 4 from three
// different folders are renumbered 1, 2, 3 as one sequence, and the deleted entry does not appear.
TEST_F(ItemRepositoryTest, TrashListsAcrossFoldersAndRestoreReturnsToTheFolder)
{
    const qint64 f1 = addFolderRow(QStringLiteral("F1"), 3);
    const qint64 f2 = addFolderRow(QStringLiteral("F2"), 4);
    const qint64 keep = addItemRow(QStringLiteral("keep"), f1, 1);
    const qint64 t1 = addItemRow(QStringLiteral("t1"), f1, 2, 2);
    const qint64 t2 = addItemRow(QStringLiteral("t2"), f2, 1, 2);
    const qint64 t3 = addItemRow(QStringLiteral("t3"), 0, 4, 2);
    addItemRow(QStringLiteral("gone"), f2, 3, 3);

    const QList<VaultItem> trash = run(ItemRepository::listItems(TrashFolderId));
    EXPECT_EQ(names(trash), (QStringList{"t2", "t1", "t3"}));
    EXPECT_EQ(itemColumn(t2, QStringLiteral("PassItemOrder")).toLongLong(), 1);
    EXPECT_EQ(itemColumn(t1, QStringLiteral("PassItemOrder")).toLongLong(), 2);
    EXPECT_EQ(itemColumn(t3, QStringLiteral("PassItemOrder")).toLongLong(), 3);
    EXPECT_EQ(trash[0].folderId, f2); // a trashed entry keeps its folder

    // Restoring only needs to change the status, because the row has named its folder all along.
    run(ItemRepository::restoreItem(t1));
    EXPECT_EQ(itemColumn(t1, QStringLiteral("Status")).toInt(), 1);
    EXPECT_EQ(itemColumn(t1, QStringLiteral("PassItemClassID")).toLongLong(), f1);
    // t1 holds order 2 from the trash; keep holds 1: the folder listing keeps both in place.
    raw().exec(QStringLiteral("UPDATE PassItem SET PassItemOrder = 9 WHERE PassItemID = %1").arg(keep));
    EXPECT_EQ(names(run(ItemRepository::listItems(f1))), (QStringList{"t1", "keep"}));
    EXPECT_EQ(itemColumn(t1, QStringLiteral("PassItemOrder")).toLongLong(), 1);
    EXPECT_EQ(itemColumn(keep, QStringLiteral("PassItemOrder")).toLongLong(), 2);
}

// Folders do not group this listing: t with order 1 in no folder comes before a with order 2 in F.
// The deleted entry is left out although its order is 1.
TEST_F(ItemRepositoryTest, ListAllGivesActiveAndTrashedEntriesOfEveryFolder)
{
    const qint64 folder = addFolderRow(QStringLiteral("F"), 3);
    addItemRow(QStringLiteral("a"), folder, 2);
    addItemRow(QStringLiteral("t"), 0, 1, 2);
    addItemRow(QStringLiteral("d"), folder, 1, 3);
    EXPECT_EQ(names(run(ItemRepository::listAllItems())), (QStringList{"t", "a"}));
    EXPECT_EQ(raw()
                  .scalar(QStringLiteral("SELECT count(*) FROM PassItem WHERE PassItemLastUpdate <> 1000.25"))
                  .toInt(),
              0); // no renumbering
}

// A row that exists but has no time is an error for the listing and for the single read. An ID
// without a row is not: getItem answers that with an empty optional.
TEST_F(ItemRepositoryTest, NullTimeMakesReadingFail)
{
    const qint64 id = addItemRow(QStringLiteral("x"), 0, 1);
    raw().exec(QStringLiteral("UPDATE PassItem SET PassItemLastUpdate = NULL"));
    expectThrows<StoreError>(ItemRepository::listItems(NoFolderId));
    expectThrows<StoreError>(ItemRepository::getItem(id));
    EXPECT_FALSE(run(ItemRepository::getItem(id + 1)).has_value());
}

TEST_F(ItemRepositoryTest, CreateWritesAttachmentsThenTheRowThenPublishes)
{
    EventRecorder<ItemCreated> created;
    bool rowAtSync = false;
    // Runs at the moment the synchronisation is requested. The row must already be visible to the
    // raw query then, or a synchronisation starting at once would miss the new entry.
    sync.onCall = [&] {
        rowAtSync = raw().scalar(QStringLiteral("SELECT count(*) FROM PassItem")).toInt() == 1;
    };
    VaultItem item;
    item.folderId = NoFolderId;
    item.name = QStringLiteral("bank");
    item.password = QStringLiteral("p@ss");
    // The hex escape ends at P, which is no hex digit, so the text is one byte plus 22 characters:
    // 23 without the terminating zero.
    const QByteArray picture("\x89PNG fake picture bytes", 23);
    const double before = nowSeconds();
    const qint64 id = run(ItemRepository::createItem(item, picture, std::nullopt));

    const QList<QVariantMap> rows = raw().rows(QStringLiteral("SELECT * FROM PassItem"));
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap& row = rows[0];
    EXPECT_EQ(row.value("PassItemID").toLongLong(), id);
    const QString guid = row.value("PassItemGUID").toString();
    // A random (version 4) GUID in upper case: the third group starts with 4, the fourth with 8,
    // 9, A or B. The draft had none, so createItem made it.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"))
                    .match(guid)
                    .hasMatch());
    // Neither icon nor colour was set in the draft. The icon is the upper-case first letter of the
    // title "bank", the colour a fixed default.
    EXPECT_EQ(row.value("PassItemIcon").toString(), QStringLiteral("B"));
    EXPECT_EQ(row.value("PassItemColor").toString(), QStringLiteral("42A5F5"));
    // A large order puts a new entry behind those already numbered; the next listing of the folder
    // replaces it with its real position.
    EXPECT_EQ(row.value("PassItemOrder").toLongLong(), 10000);
    EXPECT_EQ(row.value("Status").toInt(), 1);
    EXPECT_EQ(row.value("PassItemClassID").toLongLong(), 0);
    EXPECT_EQ(FieldCipher::decryptText(row.value("PassItemPassword").toString(), kPassword),
              QStringLiteral("p@ss"));
    EXPECT_EQ(row.value("PassItemURL").toString(), QString());
    EXPECT_EQ(row.value("PassItemIsImage").toInt(), 1);
    EXPECT_EQ(row.value("PassItemIsAudio").toInt(), 0);
    EXPECT_EQ(row.value("PassItemIsPhoto").toInt(), 0);
    const double stamp = row.value("PassItemLastUpdate").toDouble();
    // The millisecond of slack lets a stamp pass that was rounded down to just below the time
    // taken before the call.
    EXPECT_GE(stamp, before - 0.001);
    // All three attachment times start out equal to the row's stamp, even for the recording and
    // the photo, which this entry does not have.
    for (const char* column : {"PassItemImage", "PassItemAudio", "PassItemPhoto"}) {
        EXPECT_EQ(row.value(column).toDouble(), stamp) << column;
    }
    EXPECT_EQ(readPlain(attachmentFile(guid, "_i.l")), picture);
    EXPECT_FALSE(QFileInfo::exists(attachmentFile(guid, "_a.l")));
    // ASSERT, because the next line reads the first event and must not run on an empty list.
    ASSERT_EQ(created.received().size(), 1u);
    EXPECT_EQ(created.events[0].itemId, id);
    EXPECT_EQ(sync.calls, QStringList{QStringLiteral("requestSync")});
    EXPECT_TRUE(rowAtSync);
}

// Covers what an edit writes and what it leaves: attachments passed in are replaced, missing ones
// removed, unset times stay as stored, and the photo is not touched at all.
TEST_F(ItemRepositoryTest, EditReplacesAttachmentsKeepsUnsetTimesAndThePhoto)
{
    const qint64 folder = addFolderRow(QStringLiteral("F"), 3);
    VaultItem draft;
    draft.folderId = folder;
    draft.name = QStringLiteral("mail");
    const qint64 id =
        run(ItemRepository::createItem(draft, QByteArray("old picture"), QByteArray("old voice")));
    VaultItem item = *run(ItemRepository::getItem(id));
    const QString guid = *item.guid;
    // createItem and editItem take only a picture and a recording, so the test puts the photo file
    // in place itself, encrypted like the others.
    writeFile(attachmentFile(guid, "_p.l"), FieldCipher::encryptBytes("photo from the phone", kPassword));
    // Three different times, so that a value written to the wrong column is noticed, and an order
    // that differs from the 10000 the edit will carry.
    raw().exec(QStringLiteral(
                   "UPDATE PassItem SET PassItemImage = 11.5, PassItemAudio = 22.5, PassItemPhoto = 33.5, "
                   "PassItemIsPhoto = 1, PassItemOrder = 4 WHERE PassItemID = %1")
                   .arg(id));
    // Read again so that the entry starts from the values just written. The recorder is made and
    // the calls are cleared after the creation, so only the edit is counted.
    item = *run(ItemRepository::getItem(id));
    EventRecorder<ItemsChanged> changed;
    sync.calls.clear();

    item.name = QStringLiteral("mail (work)");
    item.url = QStringLiteral("https://mail.example");
    item.imageTime.reset(); // unchanged picture time: not written
    item.audioTime = secondsToTime(1700000000.5);
    item.photoTime.reset();
    item.order = 10000; // same folder: the order stays
    const double before = nowSeconds();
    // No picture means "remove it", not "keep it": the file goes and the flag drops to 0. The
    // picture's time is a separate matter and stays 11.5, because imageTime was unset.
    run(ItemRepository::editItem(item, std::nullopt, QByteArray("new voice")));

    EXPECT_FALSE(QFileInfo::exists(attachmentFile(guid, "_i.l")));
    EXPECT_EQ(readPlain(attachmentFile(guid, "_a.l")), QByteArray("new voice"));
    EXPECT_EQ(readPlain(attachmentFile(guid, "_p.l")), QByteArray("photo from the phone"));
    EXPECT_EQ(itemColumn(id, QStringLiteral("PassItemIsImage")).toInt(), 0);
    EXPECT_EQ(itemColumn(id, QStringLiteral("PassItemIsAudio")).toInt(), 1);
    EXPECT_EQ(itemColumn(id, QStringLiteral("PassItemIsPhoto")).toInt(), 1);
    EXPECT_EQ(itemColumn(id, QStringLiteral("PassItemImage")).toDouble(), 11.5);
    EXPECT_EQ(itemColumn(id, QStringLiteral("PassItemAudio")).toDouble(), 1700000000.5);
    EXPECT_EQ(itemColumn(id, QStringLiteral("PassItemPhoto")).toDouble(), 33.5);
    EXPECT_EQ(itemColumn(id, QStringLiteral("PassItemOrder")).toLongLong(), 4);
    EXPECT_EQ(itemColumn(id, QStringLiteral("PassItemGUID")).toString(), guid);
    // One microsecond of slack for the stamp's way through the database.
    EXPECT_GE(itemColumn(id, QStringLiteral("PassItemLastUpdate")).toDouble(), before - 0.000001);
    EXPECT_EQ(FieldCipher::decryptText(itemColumn(id, QStringLiteral("PassItemName")).toString(), kPassword),
              QStringLiteral("mail (work)"));
    // Two attachment files and the row were involved, yet the edit counts as one change: one event
    // and one request.
    EXPECT_EQ(changed.received().size(), 1u);
    EXPECT_EQ(sync.calls, QStringList{QStringLiteral("requestSync")});
}

// The counterpart to editing within a folder, where the passed order is ignored: once the folder
// differs from the stored one, the order is written too. 10000 places the entry after the
// resident, which has 1.
TEST_F(ItemRepositoryTest, UpdateIntoAnotherFolderStoresTheNewOrder)
{
    const qint64 from = addFolderRow(QStringLiteral("From"), 3);
    const qint64 to = addFolderRow(QStringLiteral("To"), 4);
    addItemRow(QStringLiteral("resident"), to, 1);
    const qint64 id = addItemRow(QStringLiteral("mover"), from, 1);
    VaultItem item = *run(ItemRepository::getItem(id));
    item.folderId = to;
    item.order = 10000;
    run(ItemRepository::updateItem(item));
    EXPECT_EQ(itemColumn(id, QStringLiteral("PassItemClassID")).toLongLong(), to);
    EXPECT_EQ(itemColumn(id, QStringLiteral("PassItemOrder")).toLongLong(), 10000);
    EXPECT_EQ(names(run(ItemRepository::listItems(to))), (QStringList{"resident", "mover"}));
}

TEST_F(ItemRepositoryTest, TrashRestoreAndDeleteStampPublishAndSynchronise)
{
    // An entry with no fields set can be created. The picture and the recording are there so that
    // deleting has files to remove.
    const qint64 id = run(ItemRepository::createItem(VaultItem{}, QByteArray("pic"), QByteArray("voice")));
    const QString guid = itemColumn(id, QStringLiteral("PassItemGUID")).toString();
    writeFile(attachmentFile(guid, "_p.l"), FieldCipher::encryptBytes("photo", kPassword));
    EventRecorder<ItemStatusChanged> status;
    sync.calls.clear();

    const struct
    {
        const char* step;
        int status;
    } steps[] = {{"trash", 2}, {"restore", 1}, {"trash", 2}, {"delete", 3}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        // Puts the old stamp back before each step. Otherwise the time from an earlier step would
        // satisfy the check even if this one wrote none.
        raw().exec(QStringLiteral("UPDATE PassItem SET PassItemLastUpdate = 1000.25"));
        const QString step = QLatin1String(s.step);
        if (step == QLatin1String("trash")) {
            run(ItemRepository::trashItem(id));
        } else if (step == QLatin1String("restore")) {
            run(ItemRepository::restoreItem(id));
        } else {
            // The attachment files are named by GUID, so deleting needs it along with the row's
            // ID.
            run(ItemRepository::deleteItem(id, guid));
        }
        EXPECT_EQ(itemColumn(id, QStringLiteral("Status")).toInt(), s.status);
        EXPECT_GT(itemColumn(id, QStringLiteral("PassItemLastUpdate")).toDouble(), 1000.25);
    }
    // The last step was the deletion. It sets the three attachment times to the row's new stamp,
    // clears the flags and removes the files, including the photo that an edit would have kept.
    const double stamp = itemColumn(id, QStringLiteral("PassItemLastUpdate")).toDouble();
    for (const char* column : {"PassItemImage", "PassItemAudio", "PassItemPhoto"}) {
        EXPECT_EQ(itemColumn(id, QLatin1String(column)).toDouble(), stamp) << column;
    }
    for (const char* column : {"PassItemIsImage", "PassItemIsAudio", "PassItemIsPhoto"}) {
        EXPECT_EQ(itemColumn(id, QLatin1String(column)).toInt(), 0) << column;
    }
    for (const char* suffix : {"_i.l", "_a.l", "_p.l"}) {
        EXPECT_FALSE(QFileInfo::exists(attachmentFile(guid, suffix))) << suffix;
    }
    ASSERT_EQ(status.received().size(), 4u);
    // Index 3 is the deletion, the last of the four steps.
    EXPECT_EQ(status.events[3].itemId, id);
    // One request for each step; the one from createItem was cleared before the loop.
    EXPECT_EQ(sync.calls, QStringList(4, QStringLiteral("requestSync")));
}

// The GUID becomes part of file names, so text of any other form is refused. This has to happen
// before the row is written: the entry stays trashed, and neither an event nor a synchronisation
// follows.
TEST_F(ItemRepositoryTest, DeleteWithABadGuidFailsBeforeTheRowChanges)
{
    const qint64 id = addItemRow(QStringLiteral("x"), 0, 1, 2);
    EventRecorder<ItemStatusChanged> status;
    expectThrows<AttachmentError>(ItemRepository::deleteItem(id, QStringLiteral("../../outside")));
    EXPECT_EQ(itemColumn(id, QStringLiteral("Status")).toInt(), 2);
    EXPECT_TRUE(status.received().empty());
    EXPECT_TRUE(sync.calls.isEmpty());
}

// Trashed entries must move as well, because restoring brings an entry back to the folder its row
// names. Rows that change get a new stamp; the entry in another folder keeps both folder and
// stamp.
TEST_F(ItemRepositoryTest, DetachMovesEntriesOfEveryStatusToNoFolder)
{
    const qint64 folder = addFolderRow(QStringLiteral("F"), 3);
    const qint64 ids[] = {addItemRow(QStringLiteral("a"), folder, 1, 1),
                          addItemRow(QStringLiteral("t"), folder, 2, 2),
                          addItemRow(QStringLiteral("d"), folder, 3, 3)};
    // The folder with this ID need not exist: the row only has to name a different one.
    const qint64 other = addItemRow(QStringLiteral("o"), folder + 1, 1);
    run(ItemRepository::detachItemsFromFolder(folder));
    for (const qint64 id : ids) {
        EXPECT_EQ(itemColumn(id, QStringLiteral("PassItemClassID")).toLongLong(), 0);
        EXPECT_GT(itemColumn(id, QStringLiteral("PassItemLastUpdate")).toDouble(), 1000.25);
    }
    EXPECT_EQ(itemColumn(other, QStringLiteral("PassItemClassID")).toLongLong(), folder + 1);
    EXPECT_EQ(itemColumn(other, QStringLiteral("PassItemLastUpdate")).toDouble(), 1000.25);
}

TEST_F(ItemRepositoryTest, MovesSwapWithinTheFolderAndStampBothEntries)
{
    const qint64 folder = addFolderRow(QStringLiteral("F"), 3);
    const qint64 a = addItemRow(QStringLiteral("a"), folder, 1);
    const qint64 b = addItemRow(QStringLiteral("b"), folder, 2);
    const qint64 c = addItemRow(QStringLiteral("c"), folder, 3);
    // Has order 2 like b, but lies in no folder. A search for the neighbour by order alone could
    // pick it in place of b.
    const qint64 foreign = addItemRow(QStringLiteral("foreign"), 0, 2);
    QList<VaultItem> items = run(ItemRepository::listItems(folder));
    EventRecorder<ItemsChanged> changed;

    // c goes from 3 to 2 and b from 2 to 3; a keeps 1.
    run(ItemRepository::moveItemUp(items[2])); // c above b
    EXPECT_EQ(itemColumn(c, QStringLiteral("PassItemOrder")).toLongLong(), 2);
    EXPECT_EQ(itemColumn(b, QStringLiteral("PassItemOrder")).toLongLong(), 3);
    EXPECT_GT(itemColumn(c, QStringLiteral("PassItemLastUpdate")).toDouble(), 1000.25);
    // The neighbour's order changed too: without a new time the other machines would keep its old
    // order and show both entries at one place.
    EXPECT_EQ(itemColumn(b, QStringLiteral("PassItemLastUpdate")).toDouble(),
              itemColumn(c, QStringLiteral("PassItemLastUpdate")).toDouble());
    EXPECT_EQ(itemColumn(a, QStringLiteral("PassItemLastUpdate")).toDouble(), 1000.25); // not moved
    EXPECT_EQ(itemColumn(foreign, QStringLiteral("PassItemOrder")).toLongLong(), 2);

    // The entries from the first listing still hold the orders from before the move, so they are
    // read again before the next one.
    items = run(ItemRepository::listItems(folder));
    EXPECT_EQ(names(items), (QStringList{"a", "c", "b"}));
    // a goes from 1 to 2 and c from 2 to 1, which gives c, a, b.
    run(ItemRepository::moveItemDown(items[0])); // a below c
    EXPECT_EQ(names(run(ItemRepository::listItems(folder))), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(itemColumn(a, QStringLiteral("PassItemOrder")).toLongLong(), 2);
    EXPECT_EQ(changed.received().size(), 2u);
    // Moves publish ItemsChanged, one event for each, but do not request a synchronisation as
    // edits and status changes do.
    EXPECT_TRUE(sync.calls.isEmpty());
}

TEST_F(ItemRepositoryTest, MovingTheFirstUpOrTheLastDownDoesNothing)
{
    const qint64 folder = addFolderRow(QStringLiteral("F"), 3);
    addItemRow(QStringLiteral("a"), folder, 1);
    addItemRow(QStringLiteral("b"), folder, 2);
    const QList<VaultItem> items = run(ItemRepository::listItems(folder));
    EventRecorder<ItemsChanged> changed;
    run(ItemRepository::moveItemUp(items[0]));
    EXPECT_TRUE(changed.received().empty()); // order 1: nothing at all
    // The flag gives the direction: false moves down. No entry follows the last one, so it comes
    // back with its order unchanged.
    const VaultItem last = run(ItemRepository::moveItem(items[1], false));
    EXPECT_EQ(last.order, 2);
    // Reads both stored orders in one query, to show that neither row was rewritten.
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT group_concat(PassItemOrder) FROM PassItem")).toString(),
              QStringLiteral("1,2"));
    EXPECT_EQ(raw()
                  .scalar(QStringLiteral("SELECT count(*) FROM PassItem WHERE PassItemLastUpdate <> 1000.25"))
                  .toInt(),
              0);
}

// The neighbour is found by order, whatever its status. b goes from 2 to 3 and the trashed entry
// from 3 to 2, with a new stamp but still in the trash. The deleted one at 4 is beyond the
// neighbour and stays.
TEST_F(ItemRepositoryTest, MovingTheLastDownPastTrashedOrDeletedEntriesSwapsWithThem)
{
    const qint64 folder = addFolderRow(QStringLiteral("F"), 3);
    addItemRow(QStringLiteral("a"), folder, 1);
    const qint64 b = addItemRow(QStringLiteral("b"), folder, 2);
    const qint64 trashed = addItemRow(QStringLiteral("t"), folder, 3, 2);
    const qint64 deleted = addItemRow(QStringLiteral("d"), folder, 4, 3);
    QList<VaultItem> items = run(ItemRepository::listItems(folder));
    run(ItemRepository::moveItemDown(items[1]));
    EXPECT_EQ(itemColumn(b, QStringLiteral("PassItemOrder")).toLongLong(), 3);
    EXPECT_EQ(itemColumn(trashed, QStringLiteral("PassItemOrder")).toLongLong(), 2);
    EXPECT_GT(itemColumn(trashed, QStringLiteral("PassItemLastUpdate")).toDouble(), 1000.25);
    EXPECT_EQ(itemColumn(trashed, QStringLiteral("Status")).toInt(), 2);
    EXPECT_EQ(itemColumn(deleted, QStringLiteral("PassItemOrder")).toLongLong(), 4);
    // The next listing shows the same visible order and renumbers b back to 2.
    EXPECT_EQ(names(run(ItemRepository::listItems(folder))), (QStringList{"a", "b"}));
    EXPECT_EQ(itemColumn(b, QStringLiteral("PassItemOrder")).toLongLong(), 2);
}

TEST_F(ItemRepositoryTest, WithoutAnInstalledSyncEngineChangesStillSucceed)
{
    // Takes the fixture's sync double out, which is why its call list is still empty at the end.
    // Creating and trashing must work with nobody to receive the request.
    SyncTrigger::install(nullptr);
    const qint64 id = run(ItemRepository::createItem(VaultItem{}, std::nullopt, std::nullopt));
    run(ItemRepository::trashItem(id));
    EXPECT_EQ(itemColumn(id, QStringLiteral("Status")).toInt(), 2);
    EXPECT_TRUE(sync.calls.isEmpty());
}

TEST_F(ItemRepositoryTest, LongListingsComeBackWholeInOrderAndFailOnAnyBadRow)
{
    // A listing of hundreds of rows: sorted in memory, not by SQLite.
    constexpr int kCount = 600;
    const qint64 folder = addFolderRow(QStringLiteral("Big"), 3);
    // One transaction around the inserts and updates. Without it SQLite would commit each
    // statement by itself, at least two for each of the 600 rows.
    raw().exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < kCount; ++i) {
        // Stored orders run backwards (two entries share each order, the odd one with the older
        // stamp), so the listing must reorder.
        const qint64 id = addItemRow(QStringLiteral("entry %1").arg(i), folder, kCount - i / 2);
        raw().exec(QStringLiteral("UPDATE PassItem SET PassItemLastUpdate = %1 WHERE PassItemID = %2")
                       .arg(i % 2 == 0 ? 1000.5 : 1000.25)
                       .arg(id));
    }
    raw().exec(QStringLiteral("COMMIT"));
    const QList<VaultItem> items = run(ItemRepository::listItems(folder));
    // ASSERT, because the loop below indexes up to kCount - 1.
    ASSERT_EQ(items.size(), kCount);
    for (int position = 0; position < kCount; ++position) {
        // Highest stored order first; within a shared order the older stamp (odd i) first.
        const int i = kCount - 1 - 2 * (position / 2) - position % 2;
        ASSERT_EQ(items[position].name, QStringLiteral("entry %1").arg(i)) << position;
        ASSERT_EQ(items[position].password, QStringLiteral("entry %1 password").arg(i));
        ASSERT_EQ(items[position].order, position + 1);
    }

    // One entry late in the list that does not decrypt is read with the marker; the rest as before.
    const QString foreign = FieldCipher::encryptText(QStringLiteral("x"), QStringLiteral("other"));
    // Makes sure the text really fails under the vault's password; if it decrypted, the check for
    // the marker below would prove nothing.
    ASSERT_THROW(FieldCipher::decryptText(foreign, kPassword), CipherError);
    raw().exec(QStringLiteral("UPDATE PassItem SET PassItemURL = '%1' WHERE PassItemID = %2")
                   .arg(foreign)
                   .arg(items.last().id.value()));
    // The orders are 1 to 600 by now, so the sequence stays and the two lists can be compared by
    // position. The damaged entry does not make the listing fail.
    const QList<VaultItem> again = run(ItemRepository::listItems(folder));
    ASSERT_EQ(again.size(), kCount);
    EXPECT_EQ(again.last().url, UnreadableFields::marker());
    EXPECT_EQ(again.last().name, items.last().name);
    // Whole entries are compared here, so a fault in one row must not change any field of another.
    EXPECT_EQ(again.first(), items.first());
}

// The listings read the columns straight from SQLite into entries; getItem and the synchronisation
// read rows through VaultItem::fromRow. Both must read every stored kind of value alike: a table of
// values a damaged or foreign vault may hold, each put into one entry, compared with fromRow over
// the same row. The list's own listing decrypts only title and login name and is otherwise equal.
TEST_F(ItemRepositoryTest, ListingsReadEveryStoredValueAsTheRowConversionDoes)
{
    // Proper ciphertext, but made with another password: it has the right form and still does not
    // decrypt.
    const QString foreign = FieldCipher::encryptText(QStringLiteral("other key"), QStringLiteral("not ours"));
    const struct
    {
        const char* what;
        // The values are SQL literals, so SQLite receives numbers, blobs and NULL as such.
        // Ciphertext can stand between single quotes because Base64 contains none.
        QString assignments; // SET clause for the entry's row
    } cases[] = {
        {"plain", QStringLiteral("PassItemURL = '%1'").arg(FieldCipher::encryptText("https://a", kPassword))},
        {"non-ASCII texts",
         QStringLiteral("PassItemName = '%1', PassItemLoginName = '%2'")
             .arg(FieldCipher::encryptText(QStringLiteral("Zürich 東京 🙂"), kPassword),
                  FieldCipher::encryptText(QStringLiteral("ünïcode"), kPassword))},
        {"NULL texts, colour and icon",
         QStringLiteral(
             "PassItemName = NULL, PassItemPassword = NULL, PassItemColor = NULL, PassItemIcon = NULL")},
        {"empty texts", QStringLiteral("PassItemName = '', PassItemLoginName = '', PassItemOther3 = ''")},
        {"another key's ciphertext",
         QStringLiteral("PassItemName = '%1', PassItemOther1 = '%1'").arg(foreign)},
        {"not Base64", QStringLiteral("PassItemName = 'not base64 %%%', PassItemOther2 = 'QUJD=A=='")},
        {"non-ASCII where Base64 belongs",
         QStringLiteral("PassItemName = 'é+/=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'")},
        {"a number and a blob in text columns",
         QStringLiteral("PassItemName = 1234, PassItemLoginName = X'41424344', PassItemGUID = 77, "
                        "PassItemColor = 1.5")},
        {"text and real in integer columns", QStringLiteral("PassItemOrder = '7', Status = 1.0")},
        {"real order", QStringLiteral("PassItemOrder = 2.75")},
        {"stamp as text", QStringLiteral("PassItemLastUpdate = '1700000000.5'")},
        {"stamp as integer", QStringLiteral("PassItemLastUpdate = 1700000000")},
    };
    const qint64 folder = addFolderRow(QStringLiteral("F"), 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves one row for each case, so the listings must return exactly one entry.
        raw().exec(QStringLiteral("DELETE FROM PassItem"));
        const qint64 id = addItemRow(QStringLiteral("entry"), folder, 1);
        // The ID is filled in after the assignments, so these must not contain a percent sign
        // followed by a digit: the second arg could replace that instead. The bare %%% in one case
        // is left alone.
        raw().exec(QStringLiteral("UPDATE PassItem SET %1 WHERE PassItemID = %2").arg(c.assignments).arg(id));

        // The same columns as the listing, converted row by row.
        const VaultHandle vault = run(VaultDatabase::instance().vault());
        // Read before listItems is called, because that writes the order 1 into the row and the
        // stored value, such as 2.75, would be lost.
        const VaultItem expected = run(vault.run([id](SqlConnection& db) {
            const QList<SqlRow> rows =
                db.query(QStringLiteral(
                             "SELECT PassItemID, PassItemClassID, PassItemOrder, PassItemName, PassItemGUID, "
                             "PassItemColor, PassItemIcon, PassItemLastUpdate, PassItemLoginName, "
                             "PassItemPassword, PassItemURL, PassItemOther1, PassItemOther2, PassItemOther3, "
                             "Status FROM PassItem WHERE PassItemID = ?"),
                         {id});
            return VaultItem::fromRow(rows.first(), kPassword);
        }));

        const QList<VaultItem> listed = run(ItemRepository::listItems(folder));
        ASSERT_EQ(listed.size(), 1);
        VaultItem item = listed.first();
        EXPECT_EQ(item.order, 1); // numbered by the listing
        // The listing's own number has been checked; the converted order takes its place so that
        // the remaining fields can be compared as a whole.
        item.order = expected.order;
        EXPECT_EQ(item, expected);
        // listAllItems does not number entries itself, but finds the 1 that listItems has just
        // stored, so the two results are equal.
        const QList<VaultItem> all = run(ItemRepository::listAllItems());
        ASSERT_EQ(all.size(), 1);
        EXPECT_EQ(all.first(), listed.first());

        const QList<VaultItem> shownList = run(ItemRepository::listShownItems(folder));
        ASSERT_EQ(shownList.size(), 1);
        // The expected short entry is derived from the full one: same row, order 1, and the five
        // texts that this listing does not decrypt left unset.
        VaultItem shown = expected;
        shown.order = 1;
        for (std::optional<QString>* text :
             {&shown.password, &shown.url, &shown.other1, &shown.other2, &shown.other3}) {
            text->reset();
        }
        // A column that was never decrypted cannot be found unreadable. With another key's text in
        // title and note, for example, only PassItemName remains in the list.
        shown.unreadableColumns.removeIf([](const QString& column) {
            return column != QLatin1String("PassItemName") && column != QLatin1String("PassItemLoginName");
        });
        EXPECT_EQ(shownList.first(), shown);
    }

    // A stamp that is NULL fails the listing as it fails the conversion.
    raw().exec(QStringLiteral("UPDATE PassItem SET PassItemLastUpdate = NULL"));
    expectThrows<StoreError>(ItemRepository::listItems(folder));
    expectThrows<StoreError>(ItemRepository::listShownItems(folder));
}
