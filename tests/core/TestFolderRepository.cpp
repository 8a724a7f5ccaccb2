/*
 * Runs the folder repository against a vault database and reads the effects back with raw SQL.
 * Rows are planted with addFolderRow and addItemRow, or made by the repository itself, and run()
 * gives the result of an operation. Listing also writes: it renumbers the visible folders from 3,
 * behind the trash at 1 and "no folder" at 2, so the stored orders a test expects depend on
 * whether a listing came before. Successful changes are also checked for their events and for the
 * calls recorded in sync; failed ones must leave neither.
 */
#include "VaultFixture.h"
#include "shell/TextTable.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"
#include "store/RecordStatus.h"
#include "store/StoreError.h"
#include "store/VaultTime.h"

#include <QRegularExpression>

using namespace kavira;
using namespace kavira::test;

// Adds two readers to the vault fixture, one for the orders as stored and one for the names as
// listed, so a test can tell the state of the table from what a listing returns.
class FolderRepositoryTest : public VaultFixture
{
protected:
    // Gives the order column sorted by row id, not by order, and includes deleted rows. Position n
    // therefore stays with the same folder however it moves: {2, 4} means the first row holds 2
    // and the second 4.
    QList<qint64> storedOrders()
    {
        QList<qint64> orders;
        for (const QVariantMap& row :
             raw().rows(QStringLiteral("SELECT PassClassOrder FROM PassClass ORDER BY PassClassID"))) {
            orders.append(row.value("PassClassOrder").toLongLong());
        }
        return orders;
    }
    static QStringList names(const QList<Folder>& folders)
    {
        QStringList result;
        for (const Folder& folder : folders) {
            result.append(folder.name.value_or(QStringLiteral("<none>")));
        }
        return result;
    }
};

TEST_F(FolderRepositoryTest, EmptyVaultListsTheTwoPseudoFolders)
{
    const QList<Folder> folders = run(FolderRepository::listFolders());
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0].id, TrashFolderId);
    EXPECT_EQ(folders[0].name, translate(QStringLiteral("trash")));
    EXPECT_EQ(folders[0].itemCount, 0);
    EXPECT_EQ(folders[1].id, NoFolderId);
    EXPECT_EQ(folders[1].name, translate(QStringLiteral("no_folder")));
    EXPECT_EQ(folders[1].itemCount, 0);
    // The pseudo-folders have no row in PassClass, so there is no time or GUID to report.
    EXPECT_FALSE(folders[0].lastUpdate || folders[0].guid || folders[1].lastUpdate || folders[1].guid);
}

TEST_F(FolderRepositoryTest, CreateStoresTheNewFolderThenPublishesAndUploads)
{
    EventRecorder<FolderCreated> created;
    QString guidAtUpload;
    // Runs during the recorded sync call and so captures what the database held at that moment.
    sync.onCall = [&] {
        guidAtUpload = raw().scalar(QStringLiteral("SELECT PassClassGUID FROM PassClass")).toString();
    };
    const double before = nowSeconds();
    const qint64 id = run(FolderRepository::createFolder(QStringLiteral("émail")));

    const QList<QVariantMap> rows = raw().rows(QStringLiteral("SELECT * FROM PassClass"));
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap& row = rows[0];
    EXPECT_EQ(row.value("PassClassID").toLongLong(), id);
    // The name is stored encrypted under the vault password, so it is compared after decryption.
    EXPECT_EQ(FieldCipher::decryptText(row.value("PassClassName").toString(), kPassword),
              QStringLiteral("émail"));
    // The icon is the first letter of the name in upper case, here a non-ASCII one. Unlike the
    // name it is stored as plain text.
    EXPECT_EQ(row.value("PassClassIcon").toString(), QStringLiteral("É"));
    // A new folder gets a high order that places it last until a listing renumbers it; further
    // down the same row holds 3.
    EXPECT_EQ(row.value("PassClassOrder").toLongLong(), 10000);
    EXPECT_EQ(row.value("PassClassColor").toString(), QStringLiteral("42A5F5"));
    EXPECT_EQ(row.value("Status").toInt(), 1);
    EXPECT_GE(row.value("PassClassLastUpdate").toDouble(), before - 0.001);
    const QString guid = row.value("PassClassGUID").toString();
    // The 4 that opens the third group marks a random (version 4) UUID, and 8, 9, A or B at the
    // start of the fourth marks the standard variant. Letters must be upper case.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"))
                    .match(guid)
                    .hasMatch())
        << guid.toStdString();

    EXPECT_EQ(sync.calls, QStringList{QStringLiteral("uploadFolders:") + guid});
    EXPECT_EQ(guidAtUpload, guid); // stored before the upload was asked for
    ASSERT_EQ(created.received().size(), 1u);
    EXPECT_EQ(created.events[0].folderId, id);

    // The first listing puts it after the two pseudo-folders.
    const QList<Folder> folders = run(FolderRepository::listFolders());
    ASSERT_EQ(folders.size(), 3);
    EXPECT_EQ(folders[2].order, 3);
    EXPECT_EQ(folderColumn(id, QStringLiteral("PassClassOrder")).toLongLong(), 3);

    // A folder made without a name has no icon and an empty stored name.
    const qint64 unnamed = run(FolderRepository::createFolder(std::nullopt));
    EXPECT_TRUE(folderColumn(unnamed, QStringLiteral("PassClassIcon")).isNull());
    // NULL and the empty text would both read back as an empty QString. With typeof joined on, the
    // empty text gives "text:", while a NULL name would make the whole expression NULL.
    EXPECT_EQ(
        folderColumn(unnamed, QStringLiteral("typeof(PassClassName) || ':' || PassClassName")).toString(),
        QStringLiteral("text:")); // the empty text, not NULL
}

TEST_F(FolderRepositoryTest, ListingSortsRenumbersFromThreeAndKeepsTimes)
{
    const qint64 a = addFolderRow(QStringLiteral("A"), 10000);
    const qint64 b = addFolderRow(QStringLiteral("B"), 2);
    const qint64 c = addFolderRow(QStringLiteral("C"), 5);
    const qint64 d = addFolderRow(QStringLiteral("D"), 4, 3); // deleted: never listed
    const QList<Folder> folders = run(FolderRepository::listFolders());
    // Sorted by stored order: B had 2, C had 5 and A had 10000.
    EXPECT_EQ(names(folders).mid(2), (QStringList{"B", "C", "A"}));
    ASSERT_EQ(folders.size(), 5);
    for (qsizetype i = 0; i < folders.size(); ++i) {
        EXPECT_EQ(folders[i].order, i + 1);
    }
    // Because D keeps its 4, a deleted row can share an order with a listed one, here C.
    EXPECT_EQ(storedOrders(), (QList<qint64>{5, 3, 4, 4})); // a, b, c renumbered; d untouched
    for (const qint64 id : {a, b, c, d}) {
        // 1000.25 is the time the rows were planted with. Renumbering must not touch it, or merely
        // listing folders would look like a change to synchronise.
        EXPECT_EQ(folderColumn(id, QStringLiteral("PassClassLastUpdate")).toDouble(), 1000.25);
    }
    EXPECT_EQ(folders[2].lastUpdate, secondsToTime(1000.25));
    EXPECT_FALSE(folders[2].id == std::nullopt);
}

TEST_F(FolderRepositoryTest, ItemCountsCountActiveEntriesTrashCountsEveryFolder)
{
    const qint64 work = addFolderRow(QStringLiteral("Work"), 3);
    const qint64 home = addFolderRow(QStringLiteral("Home"), 4);
    // The last argument, where given, is the status: 2 for trashed, 3 for deleted. Without it the
    // item is active.
    addItemRow(QStringLiteral("w1"), work, 1);
    addItemRow(QStringLiteral("w2"), work, 2);
    addItemRow(QStringLiteral("w3"), work, 3, 2); // trashed
    addItemRow(QStringLiteral("h1"), home, 1, 3); // deleted
    addItemRow(QStringLiteral("h2"), home, 2, 2); // trashed
    addItemRow(QStringLiteral("u1"), 0, 1);
    addItemRow(QStringLiteral("u2"), 0, 2, 2); // trashed, no folder
    const QList<Folder> folders = run(FolderRepository::listFolders());
    ASSERT_EQ(folders.size(), 4);
    // w3, h2 and u2: the trash counts trashed items whether or not they have a folder. The deleted
    // h1 is counted nowhere.
    EXPECT_EQ(folders[0].itemCount, 3); // trash
    EXPECT_EQ(folders[1].itemCount, 1); // no folder
    EXPECT_EQ(folders[2].itemCount, 2);
    // Home holds one deleted and one trashed item, so its count is a real 0 and not an absent
    // value.
    EXPECT_EQ(folders[3].itemCount, 0);
    EXPECT_EQ(run(FolderRepository::countTrashedItems()), 3);
    EXPECT_EQ(run(FolderRepository::countUnfiledItems()), 1);
    // The pseudo ids work in a single lookup too, and there they come with a count.
    EXPECT_EQ(run(FolderRepository::getFolder(TrashFolderId))->itemCount, 3);
    EXPECT_EQ(run(FolderRepository::getFolder(NoFolderId))->name, translate(QStringLiteral("no_folder")));
}

TEST_F(FolderRepositoryTest, GetFolderGivesAnyStatusOrNothing)
{
    const qint64 deleted = addFolderRow(QStringLiteral("Gone"), 7, 3, 1700000000.5);
    const std::optional<Folder> folder = run(FolderRepository::getFolder(deleted));
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->name, QStringLiteral("Gone"));
    EXPECT_EQ(folder->order, 7);
    EXPECT_EQ(folder->lastUpdate, secondsToTime(1700000000.5));
    // Looking up a stored folder leaves the count unset, unlike the listing, so callers must not
    // take it for zero.
    EXPECT_FALSE(folder->itemCount.has_value());
    // The table holds just this one row, so the next id is sure to be missing. That gives an empty
    // result, not an error.
    EXPECT_FALSE(run(FolderRepository::getFolder(deleted + 1)).has_value());
}

TEST_F(FolderRepositoryTest, NullTimeMakesListingAndLookupFail)
{
    const qint64 id = addFolderRow(QStringLiteral("Broken"), 3);
    // Both reads must report the missing time as an error instead of putting a default in its
    // place.
    raw().exec(QStringLiteral("UPDATE PassClass SET PassClassLastUpdate = NULL"));
    expectThrows<StoreError>(FolderRepository::listFolders());
    expectThrows<StoreError>(FolderRepository::getFolder(id));
}

TEST_F(FolderRepositoryTest, MovingTheFirstFolderUpStoresTwoThenTheListingRestoresThree)
{
    const qint64 first = addFolderRow(QStringLiteral("First"), 3);
    const qint64 second = addFolderRow(QStringLiteral("Second"), 4);
    EventRecorder<FoldersChanged> changed;
    const QList<Folder> folders = run(FolderRepository::listFolders());
    run(FolderRepository::moveFolderUp(folders[2]));
    // Going up from 3 leads to 2, the place of "no folder", which has no row to swap with. First
    // therefore takes 2 alone and Second stays at 4, leaving a gap.
    EXPECT_EQ(storedOrders(), (QList<qint64>{2, 4}));
    // A move is a change the next synchronisation carries: the moved folder gets a new time.
    EXPECT_GT(folderColumn(first, QStringLiteral("PassClassLastUpdate")).toDouble(), 1000.25);
    // No swap partner was found, so Second was not written and keeps its old time.
    EXPECT_EQ(folderColumn(second, QStringLiteral("PassClassLastUpdate")).toDouble(), 1000.25);
    EXPECT_EQ(changed.received().size(), 1u);
    // This listing is what closes the gap, turning 2 back into 3, so it has to come before the
    // next check of the stored orders.
    EXPECT_EQ(names(run(FolderRepository::listFolders())).mid(2), (QStringList{"First", "Second"}));
    EXPECT_EQ(storedOrders(), (QList<qint64>{3, 4}));
    EXPECT_EQ(folderColumn(second, QStringLiteral("PassClassOrder")).toLongLong(), 4);
    EXPECT_TRUE(sync.calls.isEmpty()); // moves do not synchronise
}

TEST_F(FolderRepositoryTest, MovesSwapNeighboursAndOrderOneDoesNothing)
{
    addFolderRow(QStringLiteral("A"), 3);
    addFolderRow(QStringLiteral("B"), 4);
    addFolderRow(QStringLiteral("C"), 5);
    QList<Folder> folders = run(FolderRepository::listFolders());
    run(FolderRepository::moveFolderDown(folders[2])); // A down
    // Read by row id: A took 4, B took 3, and C was not involved.
    EXPECT_EQ(storedOrders(), (QList<qint64>{4, 3, 5}));
    folders = run(FolderRepository::listFolders());
    EXPECT_EQ(names(folders).mid(2), (QStringList{"B", "A", "C"}));
    run(FolderRepository::moveFolderUp(folders[4])); // C up
    EXPECT_EQ(names(run(FolderRepository::listFolders())).mid(2), (QStringList{"B", "C", "A"}));

    // Order 1 (the trash position) never moves up; the moved folder comes back with its new order.
    EventRecorder<FoldersChanged> changed;
    Folder top = folders[2];
    // Only the local copy gets order 1. The row of B still holds 3, so a move that ignored the
    // passed order would store 2 and publish an event.
    top.order = 1;
    run(FolderRepository::moveFolderUp(top));
    // This copy of A was read before C moved up, so it still says 4 while the row holds 5, the
    // highest order. The result reports 5, and no event follows.
    EXPECT_EQ(run(FolderRepository::moveFolder(folders[3], false)).order, 5);
    EXPECT_TRUE(changed.received().empty());
}

TEST_F(FolderRepositoryTest, MovingTheLastFolderDownPastADeletedOneSwapsWithIt)
{
    addFolderRow(QStringLiteral("A"), 3);
    const qint64 b = addFolderRow(QStringLiteral("B"), 4);
    const qint64 gone = addFolderRow(QStringLiteral("Gone"), 5, 3);
    QList<Folder> folders = run(FolderRepository::listFolders());
    ASSERT_EQ(folders.size(), 4);
    // The neighbour is sought among all rows, deleted ones included, so B at 4 trades places with
    // the hidden folder at 5.
    run(FolderRepository::moveFolderDown(folders[3])); // B, last visible
    EXPECT_EQ(folderColumn(b, QStringLiteral("PassClassOrder")).toLongLong(), 5);
    EXPECT_EQ(folderColumn(gone, QStringLiteral("PassClassOrder")).toLongLong(), 4);
    EXPECT_EQ(folderColumn(gone, QStringLiteral("Status")).toInt(), 3);
    // Both changed their order, so both carry a new time to the other machines.
    EXPECT_GT(folderColumn(gone, QStringLiteral("PassClassLastUpdate")).toDouble(), 1000.25);
    EXPECT_GT(folderColumn(b, QStringLiteral("PassClassLastUpdate")).toDouble(), 1000.25);
    folders = run(FolderRepository::listFolders());
    // To the user nothing has moved. The listing brings B back from 5 to 4 and leaves the deleted
    // row at 4 as well.
    EXPECT_EQ(names(folders).mid(2), (QStringList{"A", "B"}));
    EXPECT_EQ(folderColumn(b, QStringLiteral("PassClassOrder")).toLongLong(), 4);

    // At the highest order of all rows nothing changes.
    raw().exec(QStringLiteral("UPDATE PassClass SET PassClassOrder = 3 WHERE Status = 3"));
    // With the deleted row now at 3, the 4 of B is the highest order in the table, so there is
    // nothing below to swap with.
    const Folder last = run(FolderRepository::moveFolder(folders[3], false));
    EXPECT_EQ(last.order, 4);
    EXPECT_EQ(storedOrders(), (QList<qint64>{3, 4, 3}));
}

TEST_F(FolderRepositoryTest, EditStoresThenPublishesAndUploadsThatFolder)
{
    const qint64 id = addFolderRow(QStringLiteral("Old"), 3);
    // Editing starts from the stored folder, so its id and GUID stay as they were and only the
    // fields set below differ.
    Folder folder = *run(FolderRepository::getFolder(id));
    folder.name = QStringLiteral("New");
    folder.color = QStringLiteral("1E88E5");
    folder.icon = QStringLiteral("N");
    EventRecorder<FoldersChanged> changed;
    QString nameAtUpload;
    sync.onCall = [&] { nameAtUpload = folderColumn(id, QStringLiteral("PassClassName")).toString(); };
    const double before = nowSeconds();
    run(FolderRepository::editFolder(folder));

    EXPECT_EQ(
        FieldCipher::decryptText(folderColumn(id, QStringLiteral("PassClassName")).toString(), kPassword),
        QStringLiteral("New"));
    // Both sides are ciphertext. Had the upload been asked for before the update, the captured
    // value would still be the encrypted "Old".
    EXPECT_EQ(nameAtUpload, folderColumn(id, QStringLiteral("PassClassName")).toString());
    EXPECT_EQ(folderColumn(id, QStringLiteral("PassClassColor")).toString(), QStringLiteral("1E88E5"));
    EXPECT_EQ(folderColumn(id, QStringLiteral("PassClassIcon")).toString(), QStringLiteral("N"));
    EXPECT_GE(folderColumn(id, QStringLiteral("PassClassLastUpdate")).toDouble(), before - 0.000001);
    EXPECT_EQ(sync.calls, QStringList{QStringLiteral("uploadFolders:") + *folder.guid});
    EXPECT_EQ(changed.received().size(), 1u);
}

TEST_F(FolderRepositoryTest, DeleteKeepsTheRowAndMovesEntriesOfEveryStatusToNoFolder)
{
    const qint64 id = addFolderRow(QStringLiteral("Doomed"), 3);
    const qint64 other = addFolderRow(QStringLiteral("Other"), 4);
    // One item each of status active, trashed and deleted. All three must leave the folder, or
    // hidden items would go on pointing at a deleted one.
    const qint64 items[] = {addItemRow(QStringLiteral("a"), id, 1, 1),
                            addItemRow(QStringLiteral("t"), id, 2, 2),
                            addItemRow(QStringLiteral("d"), id, 3, 3)};
    const qint64 bystander = addItemRow(QStringLiteral("b"), other, 1);
    EventRecorder<FoldersChanged> changed;
    // Starts as false, so the check below also fails if no synchronisation is requested at all.
    bool detachedAtSync = false;
    sync.onCall = [&] {
        detachedAtSync =
            raw()
                .scalar(QStringLiteral("SELECT count(*) FROM PassItem WHERE PassItemClassID = %1").arg(id))
                .toInt() == 0;
    };
    const double before = nowSeconds();
    run(FolderRepository::deleteFolder(id));

    EXPECT_EQ(folderColumn(id, QStringLiteral("Status")).toInt(), 3);
    EXPECT_GE(folderColumn(id, QStringLiteral("PassClassLastUpdate")).toDouble(), before - 0.000001);
    for (const qint64 item : items) {
        EXPECT_EQ(itemColumn(item, QStringLiteral("PassItemClassID")).toLongLong(), 0);
        // Each moved item gets a new time as well, since its change of folder has to reach the
        // other machines.
        EXPECT_GE(itemColumn(item, QStringLiteral("PassItemLastUpdate")).toDouble(), before - 0.000001);
    }
    // Items of other folders must keep both their folder and their time.
    EXPECT_EQ(itemColumn(bystander, QStringLiteral("PassItemClassID")).toLongLong(), other);
    EXPECT_EQ(itemColumn(bystander, QStringLiteral("PassItemLastUpdate")).toDouble(), 1000.25);
    // Deleting changes items as well as the folder, and is followed by a requestSync instead of
    // the uploadFolders call seen after creating and editing.
    EXPECT_EQ(sync.calls, QStringList{QStringLiteral("requestSync")});
    EXPECT_TRUE(detachedAtSync);
    EXPECT_EQ(changed.received().size(), 1u);
    EXPECT_EQ(names(run(FolderRepository::listFolders())).mid(2), QStringList{"Other"});
    // All three items are now without a folder, but only the active one is counted.
    EXPECT_EQ(run(FolderRepository::countUnfiledItems()), 1);
}

TEST_F(FolderRepositoryTest, FailedChangePublishesNothingAndDoesNotSynchronise)
{
    const qint64 id = addFolderRow(QStringLiteral("Kept"), 3);
    // Gives the move down a neighbour. With Kept alone at the highest order, the move would change
    // nothing and so would never meet the trigger.
    addFolderRow(QStringLiteral("Below"), 4);
    // Read before the triggers are in place, so the folder passed to the calls below is a valid
    // one and the failure comes from the write.
    Folder folder = *run(FolderRepository::getFolder(id));
    // Reads still work, but each UPDATE and INSERT on PassClass is aborted. That stops
    // deleteFolder too, because it marks the row with a status instead of removing it.
    raw().exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE UPDATE ON PassClass BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END; CREATE TRIGGER refuse_insert BEFORE INSERT ON PassClass BEGIN SELECT RAISE(ABORT, "
        "'refused'); END;"));
    EventRecorder<FoldersChanged> changed;
    EventRecorder<FolderCreated> created;
    expectThrows<StoreError>(FolderRepository::editFolder(folder));
    expectThrows<StoreError>(FolderRepository::deleteFolder(id));
    expectThrows<StoreError>(FolderRepository::createFolder(QStringLiteral("x")));
    expectThrows<StoreError>(FolderRepository::moveFolderDown(folder));
    // Checked after all four failures, so an event published by any of the edit, delete or move
    // calls would show here.
    EXPECT_TRUE(changed.received().empty());
    EXPECT_TRUE(created.received().empty());
    EXPECT_TRUE(sync.calls.isEmpty());
}
