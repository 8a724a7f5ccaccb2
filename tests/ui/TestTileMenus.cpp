// The context and popup menus of folder and entry tiles, and the actions they start.
#include "UiTestMain.h"
#include "VaultSession.h"
#include "screens/vault/DeleteFolderDialog.h"
#include "screens/vault/DeleteItemDialog.h"
#include "screens/vault/EditFolderDialog.h"
#include "screens/vault/FolderMenus.h"
#include "screens/vault/ItemMenus.h"
#include "shell/Events.h"
#include "shell/TextTable.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <memory>

using namespace kavira;

namespace {

// Two parallel lists: the same index in both belongs to the same menu entry.
struct Listed
{
    QStringList labels;
    QStringList values;
};

// Reads the entries in menu order. A separator would appear as an entry with an empty label and
// value, so an unexpected one makes the comparison fail.
Listed listed(QMenu* menu)
{
    Listed result;
    for (QAction* action : menu->actions()) {
        result.labels << action->text();
        result.values << action->data().toString();
    }
    return result;
}

// Chooses the entry with that value, as a click on it would.
void choose(QMenu* menu, const QString& value)
{
    for (QAction* action : menu->actions()) {
        if (action->data().toString() == value) {
            // Triggers the action directly, so the menu need not be open on the screen.
            action->trigger();
            return;
        }
    }
    // QFAIL marks the test as failed but returns only from this helper, so the calling test
    // continues after it.
    QFAIL(qPrintable(QStringLiteral("no menu entry with value ") + value));
}

// Builds the record in memory, which lets the menu tests run without a vault. An id of -1 is the
// trash and 0 is no folder.
Folder folderRecord(qint64 id)
{
    Folder folder;
    folder.id = id;
    folder.order = 3;
    folder.name = QStringLiteral("Bank");
    return folder;
}

// A status of 1 is an active entry and 2 one in the trash; the menus depend on this and on the
// folder id.
VaultItem itemRecord(qint64 folderId, int status)
{
    VaultItem item;
    item.id = 7;
    item.folderId = folderId;
    item.status = status;
    item.order = 2;
    item.name = QStringLiteral("online banking");
    return item;
}

// Any fully opaque pixel of the icon is drawn in that colour.
bool iconDrawnIn(const QIcon& icon, QRgb colour)
{
    const QImage image = icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
    bool any = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Partly transparent pixels, such as smoothed edges, are skipped because their stored
            // colour may be slightly off.
            if (qAlpha(pixel) == 255) {
                // The mask removes the alpha byte, so 0xFF2196F3 is compared as 0x2196F3.
                if ((pixel & 0xFFFFFF) != (colour & 0xFFFFFF)) {
                    return false;
                }
                any = true;
            }
        }
    }
    // Stays false when there was no opaque pixel at all, so an empty icon does not pass.
    return any;
}

} // namespace

// The first two tests check menu content and the tap on records made by hand. The others work on a
// test vault: they load records, choose an entry by its value, wait for the published event and
// then look at the stored rows or the open dialog.
class TestTileMenus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menusPerTileKind_data();
    void menusPerTileKind();
    void viewRunsTheTap();
    void orderingActions();
    void dialogAndEventActions();
    void pseudoFoldersDoNothing();
};

void TestTileMenus::menusPerTileKind_data()
{
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<qint64>("folderId");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("contextLabels"); // empty: no menus at all
    QTest::addColumn<QStringList>("contextValues");
    QTest::addColumn<QStringList>("popupKeys");
    QTest::addColumn<QStringList>("popupValues");
    // The expected heights are 40 pixels per entry plus 14: three entries give 134, four give 174
    // and five give 214.
    QTest::addColumn<int>("contextHeight");

    // The values name the actions: 1 edits, 2 deletes, 3 moves up and 4 moves down. Restoring is
    // 5, and "view" exists only in the context menu of entries.
    const QStringList fourValues{"1", "2", "3", "4"};
    const QStringList fourKeys{"edit", "delete", "move_up", "move_down"};
    // Context labels are expected as fixed text, while popup labels are given as keys and
    // translated in the test.
    QTest::newRow("real folder") << true << qint64(5) << 1 << QStringList{"Edit", "Delete", "Up", "Down"}
                                 << fourValues << fourKeys << fourValues << 174;
    QTest::newRow("trash") << true << qint64(-1) << 1 << QStringList{} << QStringList{} << QStringList{}
                           << QStringList{} << 0;
    QTest::newRow("no folder") << true << qint64(0) << 1 << QStringList{} << QStringList{} << QStringList{}
                               << QStringList{} << 0;
    QTest::newRow("entry in a folder")
        << false << qint64(5) << 1 << QStringList{"View", "Edit", "Delete", "Up", "Down"}
        << QStringList{"view", "1", "2", "3", "4"} << fourKeys << fourValues << 214;
    // An entry outside any folder has no order to change, so both move entries are missing.
    QTest::newRow("entry in no folder")
        << false << qint64(0) << 1 << QStringList{"View", "Edit", "Delete"} << QStringList{"view", "1", "2"}
        << QStringList{"edit", "delete"} << QStringList{"1", "2"} << 134;
    // In the trash the menu is the same whether or not the entry came from a folder: restore takes
    // the place of edit, and there is no moving.
    for (qint64 folder : {qint64(5), qint64(0)}) {
        QTest::addRow("entry in the trash from folder %lld", folder)
            << false << folder << 2 << QStringList{"View", "Restore", "Delete"}
            << QStringList{"view", "5", "2"} << QStringList{"restore", "delete"} << QStringList{"5", "2"}
            << 134;
    }
}

void TestTileMenus::menusPerTileKind()
{
    QFETCH(bool, isFolder);
    QFETCH(qint64, folderId);
    QFETCH(int, status);
    QFETCH(QStringList, contextLabels);
    QFETCH(QStringList, contextValues);
    QFETCH(QStringList, popupKeys);
    QFETCH(QStringList, popupValues);
    QFETCH(int, contextHeight);

    QWidget tile;
    // QPointer becomes null when its menu is deleted, which the last two checks of this test rely
    // on.
    QPointer<QMenu> context = isFolder ? FolderMenus::contextMenu(folderRecord(folderId), &tile)
                                       : ItemMenus::contextMenu(itemRecord(folderId, status), &tile, [] {});
    QPointer<QMenu> popup = isFolder ? FolderMenus::popupMenu(folderRecord(folderId), &tile)
                                     : ItemMenus::popupMenu(itemRecord(folderId, status), &tile);
    // For the trash and for no folder, both functions return null and not an empty menu.
    if (contextLabels.isEmpty()) {
        QVERIFY(!context);
        QVERIFY(!popup);
        return;
    }
    QVERIFY(context && popup);

    const Listed contextEntries = listed(context);
    QCOMPARE(contextEntries.labels, contextLabels);
    QCOMPARE(contextEntries.values, contextValues);
    QCOMPARE(context->size(), QSize(120, contextHeight));
    const QList<QAction*> contextActions = context->actions();
    // The last entry must end inside the fixed height, otherwise it would be cut off.
    QVERIFY(context->actionGeometry(contextActions.last()).bottom() < contextHeight);

    QStringList expectedPopupLabels;
    for (const QString& key : popupKeys) {
        expectedPopupLabels << translate(key);
    }
    const Listed popupEntries = listed(popup);
    QCOMPARE(popupEntries.labels, expectedPopupLabels);
    QCOMPARE(popupEntries.values, popupValues);
    for (QAction* action : popup->actions()) {
        QCOMPARE(popup->actionGeometry(action).height(), 48);
        QVERIFY2(iconDrawnIn(action->icon(), 0xFF2196F3), qPrintable(action->text()));
    }

    // Closing a menu deletes it.
    context->close();
    popup->close();
    // The menus are deleted through a deferred event. It is delivered by hand here, since no event
    // loop runs between these lines.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!context);
    QVERIFY(!popup);
}

void TestTileMenus::viewRunsTheTap()
{
    QWidget tile;
    test::EventRecorder<EditItemRequested> editRequests;
    int taps = 0;
    // The third argument is the tile's tap handler; the "view" entry must call it once, before
    // trigger() returns.
    QMenu* menu = ItemMenus::contextMenu(itemRecord(5, 1), &tile, [&] { ++taps; });
    choose(menu, QStringLiteral("view"));
    QCOMPARE(taps, 1);
    QVERIFY(editRequests.received().empty());
}

void TestTileMenus::orderingActions()
{
    test::VaultSession vault;
    QWidget tile;
    // Three folders are created, but the listing below has five, because the trash and no folder
    // come first. The first created folder is therefore at index 2.
    const qint64 first = test::await(FolderRepository::createFolder(QStringLiteral("Bank")));
    test::await(FolderRepository::createFolder(QStringLiteral("Cards")));
    const qint64 last = test::await(FolderRepository::createFolder(QStringLiteral("Work")));
    VaultItem item;
    item.folderId = first;
    item.name = QStringLiteral("one");
    const qint64 one = test::await(ItemRepository::createItem(item, std::nullopt, std::nullopt));
    // The same record is used again with only its name changed, so both entries land in the same
    // folder.
    item.name = QStringLiteral("two");
    const qint64 two = test::await(ItemRepository::createItem(item, std::nullopt, std::nullopt));

    // The tiles hold the records of the last load.
    const QList<Folder> folders = vault.reloadFolders();
    QCOMPARE(folders.size(), 5);
    QCOMPARE(folders[2].id, std::optional<qint64>(first));
    // The order is the position counted from one, so index 2 has order 3.
    QCOMPARE(folders[2].order, std::optional<qint64>(3));
    QCOMPARE(folders[4].id, std::optional<qint64>(last));
    const QList<VaultItem> items = test::await(ItemRepository::listItems(first));
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].order, std::optional<qint64>(1));
    // Lets events from the setup run out before the recorders exist, so the counts below include
    // only the moves.
    test::drainEvents();

    // Both queries also read the last-update column, so a write that leaves the order unchanged
    // would still be noticed.
    const QString folderRows =
        QStringLiteral("SELECT PassClassID, PassClassOrder, PassClassLastUpdate FROM PassClass");
    const QString itemRows =
        QStringLiteral("SELECT PassItemID, PassItemOrder, PassItemLastUpdate FROM PassItem");
    test::EventRecorder<FoldersChanged> foldersChanged;
    test::EventRecorder<ItemsChanged> itemsChanged;

    // The first entry asked to move up: nothing written, nothing published.
    const QList<QVariantMap> itemsBefore = vault.rows(itemRows);
    choose(ItemMenus::popupMenu(items[0], &tile), QStringLiteral("3"));
    // Gives a wrongly started write or event the chance to happen before the checks for nothing.
    test::drainEvents();
    QCOMPARE(vault.rows(itemRows), itemsBefore);
    QVERIFY(itemsChanged.received().empty());

    // The second entry moves up: the two swap places.
    choose(ItemMenus::contextMenu(items[1], &tile, {}), QStringLiteral("3"));
    // The move finishes later, so the test waits for its event before it reads the rows. The total
    // of one again shows that the refused move published nothing.
    QVERIFY(test::processEventsUntil([&] { return itemsChanged.received().size() == 1; }));
    QCOMPARE(vault.itemColumn(two, QStringLiteral("PassItemOrder")).toLongLong(), 1);
    QCOMPARE(vault.itemColumn(one, QStringLiteral("PassItemOrder")).toLongLong(), 2);

    // The last folder asked to move down: nothing written, but the column is told to reload.
    const QList<QVariantMap> foldersBefore = vault.rows(folderRows);
    choose(FolderMenus::popupMenu(folders[4], &tile), QStringLiteral("4"));
    QVERIFY(test::processEventsUntil([&] { return foldersChanged.received().size() == 1; }));
    QCOMPARE(vault.rows(folderRows), foldersBefore);

    // The first real folder (order 3) moves up: it stores order 2; the next listing gives it 3 again.
    choose(FolderMenus::contextMenu(folders[2], &tile), QStringLiteral("3"));
    // The recorder keeps adding up: one event came from the refused move down, this is the second.
    QVERIFY(test::processEventsUntil([&] { return foldersChanged.received().size() == 2; }));
    QCOMPARE(vault.folderColumn(first, QStringLiteral("PassClassOrder")).toLongLong(), 2);
    const QList<Folder> reloaded = vault.reloadFolders();
    QCOMPARE(reloaded[2].id, std::optional<qint64>(first));
    QCOMPARE(reloaded[2].order, std::optional<qint64>(3));
}

void TestTileMenus::dialogAndEventActions()
{
    test::VaultSession vault;
    QWidget window;
    window.resize(900, 700);
    window.show();
    // The menus get the tile, while the dialogs are looked up on the window around it. The window
    // owns the tile and deletes it.
    auto* tile = new QWidget(&window);
    const qint64 folderId = test::await(FolderRepository::createFolder(QStringLiteral("Bank")));
    VaultItem item;
    item.folderId = folderId;
    item.name = QStringLiteral("online banking");
    const qint64 itemId = test::await(ItemRepository::createItem(item, std::nullopt, std::nullopt));
    // The entry goes to the trash but keeps its folder id, which the restore at the end depends
    // on.
    test::await(ItemRepository::trashItem(itemId));
    const Folder folder = vault.reloadFolders()[2];
    const VaultItem trashed = test::await(ItemRepository::listItems(-1)).first();
    test::drainEvents();

    test::EventRecorder<EditItemRequested> editRequests;
    test::EventRecorder<ItemStatusChanged> statusChanges;
    // value(0) gives null when no dialog is open, so the cast after it yields null and the check
    // fails without a crash.
    const auto topDialog = [&] { return OverlayDialog::openDialogs(&window).value(0); };

    choose(FolderMenus::popupMenu(folder, tile), QStringLiteral("1"));
    QVERIFY(qobject_cast<EditFolderDialog*>(topDialog()));
    // Each dialog is closed before the next step, because topDialog() looks only at the first open
    // one.
    topDialog()->reject();
    choose(FolderMenus::popupMenu(folder, tile), QStringLiteral("2"));
    QVERIFY(qobject_cast<DeleteFolderDialog*>(topDialog()));
    topDialog()->reject();
    choose(ItemMenus::popupMenu(trashed, tile), QStringLiteral("2"));
    QVERIFY(qobject_cast<DeleteItemDialog*>(topDialog()));
    topDialog()->reject();

    // Only this copy is set to active, because a trashed entry has no edit action in its menu. The
    // stored entry remains in the trash.
    VaultItem active = trashed;
    active.status = 1;
    choose(ItemMenus::popupMenu(active, tile), QStringLiteral("1"));
    QVERIFY(test::processEventsUntil([&] { return editRequests.received().size() == 1; }));
    QCOMPARE(editRequests.received().front().itemId, itemId);

    // Restore: back to active in its folder.
    choose(ItemMenus::contextMenu(trashed, tile, {}), QStringLiteral("5"));
    QVERIFY(test::processEventsUntil([&] { return statusChanges.received().size() == 1; }));
    QCOMPARE(statusChanges.received().front().itemId, itemId);
    QCOMPARE(vault.itemColumn(itemId, QStringLiteral("Status")).toInt(), 1);
    // The entry is listed in its old folder again, so the restore needed no new folder to be
    // chosen.
    QCOMPARE(test::await(ItemRepository::listItems(folderId)).size(), 1);
}

void TestTileMenus::pseudoFoldersDoNothing()
{
    test::VaultSession vault;
    QWidget window;
    window.resize(900, 700);
    window.show();
    test::EventRecorder<FoldersChanged> foldersChanged;
    const QList<Folder> folders = vault.reloadFolders(); // the trash and no folder
    const QString rows = QStringLiteral("SELECT * FROM PassClass");
    // Read after the listing, so anything the listing itself may have stored is already included.
    const QList<QVariantMap> before = vault.rows(rows);
    for (const Folder& pseudo : folders) {
        for (const QString value : {"1", "2", "3", "4"}) {
            // These folders have no menu to choose from, so the handler is called directly: two
            // folders with four values make eight calls.
            FolderMenus::handle(value, pseudo, &window);
        }
    }
    test::drainEvents();
    // Together the three checks cover the visible effects of the actions: an open dialog, a
    // published event and a changed row.
    QVERIFY(OverlayDialog::openDialogs(&window).isEmpty());
    QVERIFY(foldersChanged.received().empty());
    QCOMPARE(vault.rows(rows), before);
}

KAVIRA_UI_TEST_MAIN(TestTileMenus)
#include "TestTileMenus.moc"
