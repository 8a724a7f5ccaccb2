// The main vault screen against a real vault: folder column, entry list and search, the right
// pane's navigation, the drawers, the event reactions, the synchronisation timer and lock/log-out.
#include "UiTestMain.h"
#include "VaultSession.h"
#include "account/ui/CurrentUserDialog.h"
#include "attachments/TemporaryFolder.h"
#include "screens/vault/AnimationOverlay.h"
#include "screens/vault/FolderBadge.h"
#include "screens/vault/FolderColumn.h"
#include "screens/vault/FolderTile.h"
#include "screens/vault/ItemArea.h"
#include "screens/vault/ItemListColumn.h"
#include "screens/vault/ItemListModel.h"
#include "screens/vault/ItemTile.h"
#include "screens/vault/MainScreen.h"
#include "screens/vault/RightPane.h"
#include "screens/vault/SplitLayout.h"
#include "server/VersionInfo.h"
#include "shell/Events.h"
#include "shell/TextTable.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/LottieView.h"
#include "shell/ui/PageStack.h"
#include "shell/ui/ToastLayer.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"
#include "store/RecordStatus.h"
#include "store/SyncTrigger.h"
#include "store/UnreadableFields.h"
#include "store/VaultDatabase.h"
#include "support/SyncRecorder.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace kavira;

namespace {

// Rows stored straight through the repository's inserts: no events, so the screen only learns
// about them through the reaction under test.
qint64 storeFolder(const QString& name)
{
    Folder folder;
    folder.name = name;
    // The icon is the title's first letter in upper case, so "Bank" gives "B".
    folder.icon = name.left(1).toUpper();
    folder.color = QStringLiteral("42A5F5");
    // Rows from both helpers get the same order value, so this field cannot tell them apart. The
    // lists expected in the tests below are in the order of storing, not alphabetical.
    folder.order = 10000;
    folder.guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    folder.lastUpdate = QDateTime::currentDateTime();
    // Waits for the insert, so the row is in the vault before the caller goes on. The returned id
    // is what the tests later tap, update or delete by.
    return test::await(FolderRepository::insertFolder(folder));
}

// Stores an entry and returns its id. A folderId of 0 means no folder, and a trashed entry keeps
// the folder it was stored in, so it is counted under the trash tile instead of its own folder's
// tile.
qint64 storeItem(const QString& title, qint64 folderId, const QString& login = QString(),
                 bool trashed = false)
{
    VaultItem item;
    item.folderId = folderId;
    item.name = title;
    item.loginName = login;
    item.icon = title.left(1).toUpper();
    item.color = QStringLiteral("66BB6A");
    item.order = 10000;
    item.guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    item.lastUpdate = QDateTime::currentDateTime();
    const qint64 id = test::await(ItemRepository::insertItem(item));
    if (trashed) {
        // Trashing works by id, so it has to follow the insert. This is the quiet call;
        // trashItem(), used in itemStatusChangedLeavesItsPage(), is the one the screen reacts to.
        test::await(ItemRepository::setItemTrashed(id));
    }
    return id;
}

// Reads the titles from the shared view state, not from the list widget, so a test can check them
// before any event is processed. An entry without a name counts as an empty title. Tests that care
// about the visible rows compare the model's rowCount() as well.
QStringList shownTitles()
{
    QStringList titles;
    for (const VaultItem& item : VaultViewState::instance().itemList()) {
        titles << item.name.value_or(QString());
    }
    return titles;
}

// A window with the sign-in page at the root of a page stack and the main screen pushed above it,
// and the toast layer over everything.
class Harness
{
public:
    // Builds the window, shows it and waits until the first loads are done. The default width of
    // 1200 keeps the folder column and the entry list side by side; drawers() passes narrower
    // widths. Rows and view state that the opening screen should find must be set up before this
    // runs.
    explicit Harness(int width = 1200)
    {
        window = std::make_unique<QWidget>();
        window->resize(width, 800);
        stack = new PageStack(window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack);
        // Created after the stack and as its sibling, so Qt stacks it above the pages. It must be
        // installed as the feedback target before the main screen exists, so that messages from
        // the screen have somewhere to go.
        toasts = new ToastLayer(window.get());
        Feedback::install(toasts);
        stack->push(QStringLiteral("sign_in"), new QLabel(QStringLiteral("sign-in page")));
        // Made without a parent and handed to the stack. The member is a QPointer, so it turns
        // null once the closed screen has been deleted.
        screen = new MainScreen;
        stack->push(QStringLiteral("main_screen"), screen);
        window->show();
        settle();
    }
    // The destructor body runs before the members are destroyed, so Feedback lets go of the toast
    // layer while that layer still exists. The window then goes and takes its child widgets with
    // it.
    ~Harness() { Feedback::install(nullptr); }

    // Every queued event delivered and every listing the screen started finished.
    bool settle()
    {
        // Draining comes first because a queued event may be what starts a reload. Without it both
        // counters could still be 0 and the wait would end before the work had begun.
        test::drainEvents();
        const bool done = test::processEventsUntil([this] {
            // A lock or log-out may delete the screen while this waits; the null check then ends
            // the wait instead of reading counters of a screen that is gone.
            return !screen || (screen->folderColumn().reloadsRunning() == 0 &&
                               screen->itemArea().itemList().listingsRunning() == 0);
        });
        // A second drain delivers whatever the finished listings have queued in turn.
        test::drainEvents();
        // False means the wait gave up with work still running. The tests here call settle() for
        // the waiting and do not read the result.
        return done;
    }

    FolderColumn& folders() const { return screen->folderColumn(); }
    ItemListColumn& list() const { return screen->itemArea().itemList(); }
    RightPane& pane() const { return screen->itemArea().rightPane(); }

    // Clicks the tile as a user would and waits for the listing that may follow. An id of -1 is
    // the trash. When there is no such tile, QVERIFY records the failure and leaves this helper.
    void tapFolder(qint64 id)
    {
        FolderTile* tile = folders().tileOf(id);
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(40, tile->height() / 2));
        settle();
    }
    // Clears the box, then sends one key per character, so the view state passes through each
    // prefix: "gm" is searched as "g" and then as "gm". An empty text leaves just the clearing.
    void search(const QString& text)
    {
        QLineEdit* box = screen->itemArea().searchBox();
        box->clear();
        QTest::keyClicks(box, text);
        settle();
    }
    // Picks the animation overlays out of the dialogs open on this window. Dialogs of another type
    // fail the cast and are skipped, so an open user dialog would not be counted.
    QList<AnimationOverlay*> animations() const
    {
        QList<AnimationOverlay*> result;
        for (OverlayDialog* dialog : OverlayDialog::openDialogs(window.get())) {
            if (auto* overlay = qobject_cast<AnimationOverlay*>(dialog)) {
                result << overlay;
            }
        }
        return result;
    }

    // Owns the widgets below through Qt's parent links; the raw pointers are views into it. It is
    // declared first and therefore destroyed last of the members.
    std::unique_ptr<QWidget> window;
    PageStack* stack = nullptr;
    ToastLayer* toasts = nullptr;
    QPointer<MainScreen> screen;
};

} // namespace

// Each test, and each row of a data-driven one, runs between init() and cleanup() with its own
// vault. A slot ending in _data fills the table that the slot of the same name fetches its row
// from. The view state, event bus, sync trigger and feedback target are global, which is why they
// are set up and taken down around each run.
class TestMainScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void firstOpeningShowsNothingSelected();
    void opensWithSyncAndTimer();
    void folderTiles();
    void unreadableRecordsAreListedWithTheMarker();
    void searchFilter_data();
    void searchFilter();
    void loadsOnlyOnRealChange();
    void searchInMemoryFindsWhatAFreshListingFinds_data();
    void searchInMemoryFindsWhatAFreshListingFinds();
    void changesDuringATypedSearchShowAtOnce();
    void reloadAndReselect();
    void drawers_data();
    void drawers();
    void rightPaneNavigation_data();
    void rightPaneNavigation();
    void entryTapNewButtonAndMenus();
    void toastEvents_data();
    void toastEvents();
    void forcedListEvents_data();
    void forcedListEvents();
    void itemCreatedShowsTheNewEntry();
    void folderCreatedSelectsItWithAnimation();
    void editItemRequestedOpensTheEditor();
    void itemStatusChangedLeavesItsPage_data();
    void itemStatusChangedLeavesItsPage();
    void lockClosesAndReopeningKeepsTheSelection();
    void logOutClosesAndForgetsTheVault();
    void helpButton_data();
    void helpButton();
    void animationOverlayCannotBeDismissed();

private:
    // Created in init() and released in cleanup(), so rows stored by one test are not there for
    // the next.
    std::unique_ptr<test::VaultSession> m_vault;
    // Stands in for the real synchronisation and records the requests. It lives as long as the
    // test object, so its list has to be emptied before each test for the counts to start at 0.
    test::SyncRecorder m_sync;
};

// Runs before every test row. The view state is a singleton that outlives a test, so it is reset
// before the new vault is opened. The recorder must be installed before a Harness is built,
// because the screen asks for a synchronisation as it opens.
void TestMainScreen::init()
{
    VaultViewState::instance().reset();
    m_vault = std::make_unique<test::VaultSession>();
    m_sync.calls.clear();
    SyncTrigger::install(&m_sync);
}

// Runs after every test row, also after a failed one. The test's Harness is a local and already
// gone by now. The URL opener has to be removed here because helpButton() installs a lambda that
// refers to a local list of that test.
void TestMainScreen::cleanup()
{
    SyncTrigger::install(nullptr);
    MainScreen::setUrlOpener(nullptr);
    m_vault.reset();
    VaultViewState::instance().reset();
}

// Folder and entry are stored before the screen is built, so an empty list here means that nothing
// is selected, not that the vault is empty.
void TestMainScreen::firstOpeningShowsNothingSelected()
{
    const qint64 bank = storeFolder(QStringLiteral("Bank"));
    storeItem(QStringLiteral("Savings"), bank);
    Harness h;
    QVERIFY(!VaultViewState::instance().selectedFolder());
    QCOMPARE(h.list().model()->rowCount(), 0);
    // Zero listings started, not just zero rows: without a selected folder the screen does not
    // query entries at all.
    QCOMPARE(h.list().listingsStarted(), 0);
    QVERIFY(h.list().headerTitle().isEmpty());
    QVERIFY(h.list().headerBadge()->isHidden());
    QCOMPARE(h.pane().currentRoute(), QStringLiteral("item_null"));
    QCOMPARE(h.pane().stack().names(), QStringList{QStringLiteral("item_null")});
    // The folder column loaded at once: trash, no folder, Bank.
    QCOMPARE(h.folders().tiles().size(), 3);
    QCOMPARE(h.screen->userButton()->text(), test::VaultSession::kUser);
    // The dialog is looked for straight after the click, with no settle() between, so it has to
    // open within the click handler.
    QTest::mouseClick(h.screen->userButton(), Qt::LeftButton);
    const QList<OverlayDialog*> dialogs = OverlayDialog::openDialogs(h.window.get());
    QCOMPARE(dialogs.size(), 1);
    QVERIFY(qobject_cast<CurrentUserDialog*>(dialogs.first()));
}

// Counts the requests step by step: 1 from opening the screen, 2 after a timer tick, 3 after the
// button. The timer must then stop when the screen closes, or it would go on asking for
// synchronisations behind the sign-in page.
void TestMainScreen::opensWithSyncAndTimer()
{
    Harness h;
    QCOMPARE(m_sync.syncRequests(), 1);
    const QTimer& timer = h.screen->syncTimer();
    QVERIFY(timer.isActive());
    // 300 * 1000 ms is five minutes.
    QCOMPARE(timer.interval(), 300 * 1000);
    QVERIFY(!timer.isSingleShot());
    // Fires the tick by name instead of waiting five minutes. The signal is private to QTimer and
    // cannot be emitted from here, but the meta-object call reaches it. The cast is needed because
    // the accessor returns a const timer. In the same thread the call is direct, so the count has
    // risen by the next line.
    QVERIFY(QMetaObject::invokeMethod(const_cast<QTimer*>(&timer), "timeout"));
    QCOMPARE(m_sync.syncRequests(), 2);
    QTest::mouseClick(h.screen->syncButton(), Qt::LeftButton);
    QCOMPARE(m_sync.syncRequests(), 3);
    QCOMPARE(h.screen->settingsButton()->toolTip(), translate(QStringLiteral("setting")));
    QCOMPARE(h.screen->syncButton()->toolTip(), translate(QStringLiteral("sync_vault")));
    QCOMPARE(h.screen->helpButton()->toolTip(), translate(QStringLiteral("help")));

    // The timer is read again right after this without processing events. Once the closed screen
    // has been deleted, the reference would dangle, so no settle() may be put between.
    h.screen->closeScreen();
    QVERIFY(!timer.isActive());
    QCOMPARE(h.stack->names(), QStringList{QStringLiteral("sign_in")});
}

// Of the three entries stored in Bank one is trashed, so Bank shows 2 and the trash shows 1. The
// entry with folder 0 is the single one under "no folder".
void TestMainScreen::folderTiles()
{
    const qint64 bank = storeFolder(QStringLiteral("Bank"));
    storeItem(QStringLiteral("Savings"), bank);
    storeItem(QStringLiteral("Cards"), bank);
    storeItem(QStringLiteral("Old card"), bank, QString(), true);
    storeItem(QStringLiteral("Loose"), 0);
    Harness h;
    const QList<FolderTile*> tiles = h.folders().tiles();
    QCOMPARE(tiles.size(), 3);
    QCOMPARE(tiles[0]->label(), translate(QStringLiteral("trash")) + QStringLiteral("  [1]"));
    QCOMPARE(tiles[1]->label(), translate(QStringLiteral("no_folder")) + QStringLiteral("  [1]"));
    QCOMPARE(tiles[2]->label(), QStringLiteral("Bank  [2]"));
    // Only real folders carry menus.
    QVERIFY(!tiles[0]->moreButton() && !tiles[1]->moreButton() && tiles[2]->moreButton());
    // The trash offers no context menu: the call returns null instead of an empty menu.
    QVERIFY(!tiles[0]->openContextMenu(QPoint(10, 10)));
    QMenu* menu = tiles[2]->openContextMenu(tiles[2]->mapToGlobal(QPoint(10, 10)));
    QVERIFY(menu);
    menu->close();
    // The trash is highlighted while nothing is selected, then the selected folder alone.
    const auto highlighted = [&h] {
        // Collects every highlighted id, so comparing with a list of one also proves that no
        // second tile is highlighted. The tiles are fetched anew on each call, because a tap may
        // have led to a rebuilt column.
        QList<qint64> ids;
        for (FolderTile* tile : h.folders().tiles()) {
            if (tile->isHighlighted()) {
                ids << tile->folderId();
            }
        }
        return ids;
    };
    QCOMPARE(highlighted(), QList<qint64>{-1});
    h.tapFolder(bank);
    QCOMPARE(highlighted(), QList<qint64>{bank});
    QCOMPARE(h.list().headerTitle(), QStringLiteral("Bank"));
    QVERIFY(!h.list().headerBadge()->isHidden());
}

void TestMainScreen::unreadableRecordsAreListedWithTheMarker()
{
    // A folder and an entry whose names were encrypted with another key: both are listed, with the
    // marker and an explaining tooltip, beside readable ones.
    const qint64 bank = storeFolder(QStringLiteral("Bank"));
    const qint64 foreign = storeFolder(QStringLiteral("Foreign"));
    storeItem(QStringLiteral("Savings"), bank);
    const qint64 bad = storeItem(QStringLiteral("Cards"), bank);
    const QString otherKey = QStringLiteral("another vault's key");
    // Writes to the database file directly, past the repository, which would encrypt with the
    // vault's own key. This happens before the Harness is built, so the screen's first load
    // already meets the foreign values.
    test::RawDb raw(VaultDatabase::databaseFilePath(test::VaultSession::kUser));
    raw.exec(QStringLiteral("UPDATE PassClass SET PassClassName = '%1' WHERE PassClassID = %2")
                 .arg(FieldCipher::encryptText(QStringLiteral("Foreign"), otherKey))
                 .arg(foreign));
    raw.exec(QStringLiteral("UPDATE PassItem SET PassItemName = '%1' WHERE PassItemID = %2")
                 .arg(FieldCipher::encryptText(QStringLiteral("Cards"), otherKey))
                 .arg(bad));

    Harness h;
    const QList<FolderTile*> tiles = h.folders().tiles();
    QCOMPARE(tiles.size(), 4);
    // The unreadable folder keeps its place after trash, no folder and Bank, and is still counted:
    // it holds no entries, hence "[0]".
    QCOMPARE(tiles[3]->label(), UnreadableFields::marker() + QStringLiteral("  [0]"));
    QCOMPARE(tiles[3]->toolTip(), UnreadableFields::tooltip());
    QCOMPARE(tiles[2]->toolTip(), QStringLiteral("Bank"));
    h.tapFolder(bank);
    QCOMPARE(shownTitles(), (QStringList{QStringLiteral("Savings"), UnreadableFields::marker()}));
    ItemListModel* model = h.list().model();
    // Row 1 is the entry whose name was overwritten. A readable row has no tooltip at all, unlike
    // a readable folder tile, which shows its name as one.
    QCOMPARE(model->data(model->index(1), Qt::ToolTipRole).toString(), UnreadableFields::tooltip());
    QVERIFY(model->data(model->index(0), Qt::ToolTipRole).isNull());
    // Saves a picture of the window when the environment variable names a folder; otherwise
    // nothing is written.
    if (const QString shots = qEnvironmentVariable("KAVIRA_UI_SHOTS"); !shots.isEmpty()) {
        h.window->grab().save(shots + QStringLiteral("/unreadable.png"));
    }
}

void TestMainScreen::searchFilter_data()
{
    QTest::addColumn<bool>("inTrash");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // The match is by case-sensitive substring: "Mail" is in "Mail server" but not in "gmail
    // account", and for "mail" in the next row it is the other way round.
    QTest::newRow("capital M misses gmail") << false << "Mail" << QStringList{"Mail server"};
    QTest::newRow("lower case finds gmail") << false << "mail" << QStringList{"gmail account"};
    QTest::newRow("empty shows all") << false << ""
                                     << QStringList{"gmail account", "Mail server", "Bank login"};
    // "mailer" is the login name of "Bank login", so a search that looked beyond titles would
    // return that entry.
    QTest::newRow("login name is not searched") << false << "mailer" << QStringList{};
    // The two trashed entries come from different folders, which shows that the trash is not
    // limited to one folder.
    QTest::newRow("trash lists every folder") << true << "" << QStringList{"old mail", "old bank"};
    QTest::newRow("search in the trash") << true << "mail" << QStringList{"old mail"};
}

void TestMainScreen::searchFilter()
{
    QFETCH(bool, inTrash);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    const qint64 mail = storeFolder(QStringLiteral("Mail"));
    const qint64 bank = storeFolder(QStringLiteral("Money"));
    storeItem(QStringLiteral("gmail account"), mail);
    storeItem(QStringLiteral("Mail server"), mail);
    storeItem(QStringLiteral("Bank login"), mail, QStringLiteral("mailer"));
    storeItem(QStringLiteral("old mail"), mail, QString(), true);
    storeItem(QStringLiteral("old bank"), bank, QString(), true);
    // Matches "mail" but lies in the other folder, so it would turn up if the search reached
    // outside the selected folder.
    storeItem(QStringLiteral("other mail"), bank);

    Harness h;
    // The folder is chosen first because the search narrows the selected folder's listing; with
    // nothing selected there would be no rows to filter.
    h.tapFolder(inTrash ? -1 : mail);
    h.search(text);
    QCOMPARE(VaultViewState::instance().searchText(), text);
    QCOMPARE(shownTitles(), expected);
    QCOMPARE(h.list().model()->rowCount(), expected.size());
}

// Uses listingsStarted() as a probe for queries. Expected course: 1 after the first tap, still 1
// after tapping the same folder, after an unknown id and after changed search texts, 2 after the
// other folder, still 2 after a repaint.
void TestMainScreen::loadsOnlyOnRealChange()
{
    const qint64 mail = storeFolder(QStringLiteral("Mail"));
    const qint64 bank = storeFolder(QStringLiteral("Bank"));
    storeItem(QStringLiteral("inbox"), mail);
    Harness h;
    h.tapFolder(mail);
    QCOMPARE(h.list().listingsStarted(), 1);
    QCOMPARE(shownTitles(), QStringList{"inbox"});

    // Tapping the selected folder again changes nothing and queries nothing.
    const Folder before = *VaultViewState::instance().selectedFolder();
    h.tapFolder(mail);
    QCOMPARE(h.list().listingsStarted(), 1);
    // Compares the whole record with the copy taken before the tap, not just the id.
    QCOMPARE(*VaultViewState::instance().selectedFolder(), before);
    // An id that is not in the list changes nothing either.
    h.folders().tap(987654);
    QCOMPARE(VaultViewState::instance().selectedFolderId(), std::optional<qint64>(mail));

    // A change of the text filters the kept listing of the folder: no query, at once.
    h.search(QStringLiteral("in"));
    QCOMPARE(h.list().listingsStarted(), 1);
    QCOMPARE(shownTitles(), QStringList{"inbox"});
    // Set on the view state directly, past the search box, so that no key handling or settle()
    // comes between the change and the check. "inbox" has no "q", so the list must be empty at
    // once.
    VaultViewState::instance().setSearchText(QStringLiteral("q"));
    QVERIFY(shownTitles().isEmpty()); // before any event is processed
    VaultViewState::instance().setSearchText(QStringLiteral("in"));
    h.settle();
    QCOMPARE(h.list().listingsStarted(), 1);

    // Another folder loads; a redraw of the list does not.
    h.tapFolder(bank);
    QCOMPARE(h.list().listingsStarted(), 2);
    QVERIFY(shownTitles().isEmpty());
    h.list().list()->viewport()->repaint();
    QCOMPARE(h.list().listingsStarted(), 2);
    // Changing the folder leaves the right pane alone.
    h.pane().showDetail();
    // No entry was selected; the detail page is opened just to have something other than the empty
    // page that a folder change could wrongly close.
    h.tapFolder(mail);
    QCOMPARE(h.pane().currentRoute(), QStringLiteral("item_detail"));
}

// The search filters the folder's kept listing (titles only decrypted) instead of listing the
// folder on every key. Whatever is typed, the rows must be those the full listing of the folder,
// made afresh, gives filtered by its titles (case distinguished, login names and other texts not
// searched), in the same order.
void TestMainScreen::searchInMemoryFindsWhatAFreshListingFinds_data()
{
    QTest::addColumn<bool>("inTrash");
    QTest::addColumn<QString>("text");

    // The texts cover what a different way of matching would get wrong. "(" and ".*" must be taken
    // literally, not as a pattern. "acc" and "Acc" find different titles. "account " with its
    // trailing space must not be trimmed: among the readable titles it matches "account  two
    // spaces" but not "gmail account", which ends without a space.
    for (const char* text : {"", "a", "A", "acc", "Acc", "mail", "Mail", "secret", "mailer", "é", "É", "東京",
                             "🙂", "(", ".*", " ", "account ", "zzz"}) {
        QTest::newRow(text) << false << QString::fromUtf8(text);
    }
    QTest::newRow("trash: a") << true << "a";
    QTest::newRow("trash: old") << true << "old";
}

void TestMainScreen::searchInMemoryFindsWhatAFreshListingFinds()
{
    QFETCH(bool, inTrash);
    QFETCH(QString, text);

    const qint64 mail = storeFolder(QStringLiteral("Mail"));
    const qint64 other = storeFolder(QStringLiteral("Other"));
    for (const char* title : {"gmail account", "Mail server", "Account (old)", "café É", "東京 office 🙂",
                              "", ".* regex", "account  two spaces"}) {
        // Every entry gets the same login name, so the rows "mailer" and "secret" would return the
        // whole folder if login names were searched.
        storeItem(QString::fromUtf8(title), mail, QStringLiteral("mailer secret"));
    }
    storeItem(QStringLiteral("old account"), mail, QString(), true);
    storeItem(QStringLiteral("old mail"), other, QString(), true);
    storeItem(QStringLiteral("another account"), other);
    // A title that does not decrypt reads as the marker in both.
    const qint64 damaged = storeItem(QStringLiteral("damaged"), mail);
    test::RawDb(VaultDatabase::databaseFilePath(test::VaultSession::kUser))
        .exec(QStringLiteral("UPDATE PassItem SET PassItemName = 'QUJD' WHERE PassItemID = %1").arg(damaged));

    Harness h;
    const qint64 folder = inTrash ? TrashFolderId : mail;
    h.tapFolder(folder);
    // Taken after the folder has loaded, so it is the baseline for proving that typing adds no
    // further listing.
    const int listingsBefore = h.list().listingsStarted();
    // Typed character by character (a surrogate pair as one key), as an input method sends them.
    QLineEdit* box = h.screen->itemArea().searchBox();
    box->clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The emoji is two UTF-16 units: at i = 0 the length is 2, both units go out as one key,
        // and i moves to 1 and then to 2, which ends the loop. Sent singly, each half would be an
        // invalid character. For "東京" the length is 1 each time, so two keys are sent.
        const qsizetype length = text.at(i).isHighSurrogate() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, text.mid(i, length), Qt::NoModifier);
        i += length - 1;
    }
    h.settle();
    QCOMPARE(VaultViewState::instance().searchText(), text);
    QCOMPARE(h.list().listingsStarted(), listingsBefore); // typing queried nothing

    QList<qint64> expected;
    // The expected rows come from a fresh query of the same folder, filtered here by the plain
    // rule. The query's order is kept, so the screen has to match the order as well.
    for (const VaultItem& item : test::await(ItemRepository::listItems(folder))) {
        if (text.isEmpty() || item.name.value_or(QString()).contains(text, Qt::CaseSensitive)) {
            expected << *item.id;
        }
    }
    QList<qint64> shown;
    for (const VaultItem& item : VaultViewState::instance().itemList()) {
        shown << *item.id;
    }
    // Ids are compared, not titles, so entries with an empty title or the unreadable marker are
    // still told apart.
    QCOMPARE(shown, expected);
}

// Entries added, changed and trashed by a synchronisation while the user types a search show in the
// filtered list: the event lists the folder again (the kept listing is replaced), and the keys typed
// while that listing runs filter the list that is there, then the new listing with the whole text.
void TestMainScreen::changesDuringATypedSearchShowAtOnce()
{
    const qint64 mail = storeFolder(QStringLiteral("Mail"));
    const qint64 kept = storeItem(QStringLiteral("mail one"), mail);
    const qint64 renamed = storeItem(QStringLiteral("mail two"), mail);
    const qint64 trashed = storeItem(QStringLiteral("mail three"), mail);
    storeItem(QStringLiteral("mailbox"), mail);
    storeItem(QStringLiteral("bank"), mail);
    Harness h;
    h.tapFolder(mail);
    // Four of the five titles contain "mail"; "bank" is filtered out but stays in the kept
    // listing.
    h.search(QStringLiteral("mail"));
    QCOMPARE(shownTitles(), (QStringList{"mail one", "mail two", "mail three", "mailbox"}));

    // What a synchronisation writes, then its event; the next key is typed before the listing the
    // event started has come back.
    const qint64 added = storeItem(QStringLiteral("mail four"), mail);
    std::optional<VaultItem> changed = test::await(ItemRepository::getItem(renamed));
    QVERIFY(changed);
    // Renamed so that it no longer matches "mail" but can be found by "two" at the end, which
    // proves that the kept listing took over the new title.
    changed->name = QStringLiteral("bank two");
    test::await(ItemRepository::updateItem(*changed));
    test::await(ItemRepository::setItemTrashed(trashed));
    // The SQL worker is held busy, so the listing the event starts cannot finish before the key.
    QSemaphore gate;
    const VaultHandle vault = test::await(VaultDatabase::instance().vault());
    // The semaphore starts at 0, so this job blocks the worker until release() is called. It must
    // be queued before the event is published, so that the listing lines up behind it. The lambda
    // holds the semaphore by reference, so the job has to end before this function does.
    auto busy = vault.run([&gate](SqlConnection&) { gate.acquire(); });
    EventBus::instance().publish(SyncApplied{});
    // Waits until the listing has been started, not finished: it now sits behind the blocked job.
    // Calling settle() here would wait for a listing that cannot end yet.
    QVERIFY(test::processEventsUntil([&h] { return h.list().listingsRunning() == 1; }));
    QTest::keyClick(h.screen->itemArea().searchBox(), ' ');
    // The added space is part of the search text and drops "mailbox". The old title "mail two" and
    // the trashed "mail three" are still shown, because the old listing is the one being filtered.
    QCOMPARE(VaultViewState::instance().searchText(), QStringLiteral("mail "));
    // The key filtered the list that was there at once; the new rows follow with the listing.
    QCOMPARE(shownTitles(), (QStringList{"mail one", "mail two", "mail three"}));
    // Lets the worker go on. Awaiting the job next makes sure it no longer uses the semaphore;
    // settle() then waits for the listing queued behind it.
    gate.release();
    test::await(std::move(busy));
    h.settle();

    // "mail two" has been renamed, "mail three" trashed and "mail four" added, and the filter
    // applied is the full "mail ", including the key typed during the listing.
    QCOMPARE(shownTitles(), (QStringList{"mail one", "mail four"}));
    QList<qint64> ids;
    for (const VaultItem& item : VaultViewState::instance().itemList()) {
        ids << *item.id;
    }
    QCOMPARE(ids, (QList<qint64>{kept, added}));
    // And the kept listing is the new one: a further key filters it without a query.
    const int listings = h.list().listingsStarted();
    // The search text becomes "mail f", which leaves "mail four".
    QTest::keyClick(h.screen->itemArea().searchBox(), 'f');
    QCOMPARE(shownTitles(), QStringList{"mail four"});
    QCOMPARE(h.list().listingsStarted(), listings);
    h.search(QStringLiteral("two"));
    QCOMPARE(shownTitles(), QStringList{"bank two"});
}

// The selected folder in the view state is a record of its own beside the folder list, so its
// itemCount can lag behind the tile's label. The test tells the two kinds of reload apart by that
// count: FoldersChanged renews the list alone, SyncApplied renews the selected record too.
void TestMainScreen::reloadAndReselect()
{
    const qint64 mail = storeFolder(QStringLiteral("Mail"));
    const qint64 gone = storeFolder(QStringLiteral("Gone"));
    Harness h;
    h.tapFolder(mail);
    QCOMPARE(VaultViewState::instance().selectedFolder()->itemCount, std::optional<qint64>(0));

    // Stored without an event, so the screen still believes the folder is empty until the next
    // publish.
    storeItem(QStringLiteral("new"), mail);
    // A plain reload refreshes the list but keeps the selected record as it was.
    EventBus::instance().publish(FoldersChanged{});
    h.settle();
    QCOMPARE(h.folders().tileOf(mail)->label(), QStringLiteral("Mail  [1]"));
    QCOMPARE(VaultViewState::instance().selectedFolder()->itemCount, std::optional<qint64>(0));

    // Reload and reselect takes the record of the new list.
    EventBus::instance().publish(SyncApplied{});
    h.settle();
    QCOMPARE(VaultViewState::instance().selectedFolder()->itemCount, std::optional<qint64>(1));

    // A selected folder missing from the new list stays selected as it was.
    h.tapFolder(gone);
    // After this the folder is missing from the next listing. The selection must not be cleared or
    // jump to another folder, though the tile disappears.
    test::await(FolderRepository::markFolderDeleted(gone));
    EventBus::instance().publish(SyncApplied{});
    h.settle();
    QVERIFY(!h.folders().tileOf(gone));
    QCOMPARE(VaultViewState::instance().selectedFolderId(), std::optional<qint64>(gone));
    QCOMPARE(VaultViewState::instance().selectedFolder()->name,
             std::optional<QString>(QStringLiteral("Gone")));
}

void TestMainScreen::drawers_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("foldersInDrawer");
    QTest::addColumn<bool>("listInDrawer");

    // The item area's width is the window's less the column (240) and the divider (1).
    QTest::newRow("590") << 590 << true << true;
    // The column stays beside the item area and leaves it 610 - 240 - 1 = 369, so just the entry
    // list is in a drawer. At 590 the folder column is a drawer too, and the item area then has
    // the full 590.
    QTest::newRow("610") << 610 << false << true;
    QTest::newRow("840: item area 599") << 840 << false << true;
    // Together with the row before, this brackets the inner limit: 840 - 241 = 599 still uses the
    // drawer, 841 - 241 = 600 no longer does.
    QTest::newRow("841: item area 600") << 841 << false << false;
    QTest::newRow("1200") << 1200 << false << false;
}

// Checks both nested splits, the folder column beside the item area and the entry list beside the
// right pane, by one set of rules. Each is tested in whichever mode the row's width puts it in,
// and resizing must then switch the mode both ways.
void TestMainScreen::drawers()
{
    QFETCH(int, width);
    QFETCH(bool, foldersInDrawer);
    QFETCH(bool, listInDrawer);

    Harness h(width);
    SplitLayout& outer = h.screen->split();
    SplitLayout& inner = h.screen->itemArea().split();
    // Confirms that the window really took the requested width. If a minimum size had widened it,
    // the row would be testing another width than its name says.
    QCOMPARE(outer.width(), width);
    QCOMPARE(outer.isDrawerMode(), foldersInDrawer);
    QCOMPARE(inner.isDrawerMode(), listInDrawer);
    // The folder drawer's handle lies at the left of the search bar, never over the search box.
    const QRect handle(outer.handle()->mapTo(h.window.get(), QPoint(0, 0)), outer.handle()->size());
    QLineEdit* box = h.screen->itemArea().searchBox();
    // Both rectangles are mapped to window coordinates; in their own parents' coordinates an
    // intersection would mean nothing.
    const QRect search(box->mapTo(h.window.get(), QPoint(0, 0)), box->size());
    QCOMPARE(outer.handle()->isVisible(), foldersInDrawer);
    QVERIFY(!foldersInDrawer || !handle.intersects(search));

    for (SplitLayout* split : {&outer, &inner}) {
        QCOMPARE(split->sidePane()->width(), split->sideWidth());
        if (!split->isDrawerMode()) {
            QCOMPARE(split->sidePane()->geometry().left(), 0);
            // The divider takes the one pixel between the panes. At 841 the folder column is 240
            // wide, the item area starts at x = 241 and is 841 - 240 - 1 = 600 wide.
            QCOMPARE(split->mainPane()->geometry().left(), split->sideWidth() + 1);
            QCOMPARE(split->mainPane()->width(), split->width() - split->sideWidth() - 1);
            // With the panes side by side, opening a drawer must have no effect.
            split->openDrawer();
            QVERIFY(!split->isDrawerOpen());
            continue;
        }
        // In drawer mode the main pane fills the split and the side pane slides over it, taking no
        // room from it.
        QCOMPARE(split->mainPane()->geometry(), split->rect());
        QVERIFY(!split->isDrawerOpen());
        QVERIFY(split->handle()->isVisible());
        QTest::mouseClick(split->handle(), Qt::LeftButton);
        // The open state changes with the click, while the pane takes time to arrive at x = 0,
        // hence the retrying comparison after it. Closing works likewise: the state falls at once
        // and the pane is hidden later.
        QVERIFY(split->isDrawerOpen());
        QTRY_COMPARE(split->sidePane()->pos(), QPoint(0, 0));
        // A click on the dim layer beside the drawer closes it.
        QWidget* dim = split->findChild<QWidget*>(QStringLiteral("drawerDim"));
        // Five pixels from the right edge, beside the open drawer. The outer drawer must be shut
        // again before the loop reaches the inner split, whose handle would otherwise lie under
        // the dim layer.
        QTest::mouseClick(dim, Qt::LeftButton, {}, QPoint(split->width() - 5, split->height() / 2));
        QVERIFY(!split->isDrawerOpen());
        QTRY_VERIFY(split->sidePane()->isHidden());
    }

    // Growing the window leaves drawer mode; shrinking enters it again.
    h.window->resize(1200, 800);
    QTRY_VERIFY(!outer.isDrawerMode() && !inner.isDrawerMode());
    h.window->resize(590, 800);
    QTRY_VERIFY(outer.isDrawerMode() && inner.isDrawerMode());
}

void TestMainScreen::rightPaneNavigation_data()
{
    // Each row is a list of operations and the state expected after the last one. The depth
    // includes the empty page at the root, so 1 means the root alone and 2 means one page above
    // it. "new over detail" therefore expects the editor to replace the detail page, not to be
    // piled on top.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("animation"); // empty: none
    QTest::addColumn<int>("animationMs");

    QTest::newRow("detail") << QStringList{"detail"} << "item_detail" << 2 << "" << 0;
    QTest::newRow("detail twice keeps the page")
        << QStringList{"detail", "detail"} << "item_detail" << 2 << "" << 0;
    QTest::newRow("new over detail") << QStringList{"detail", "new"} << "item_new" << 2 << "" << 0;
    QTest::newRow("edit over new") << QStringList{"new", "edit"} << "item_edit" << 2 << "" << 0;
    QTest::newRow("edit again") << QStringList{"edit", "edit"} << "item_edit" << 2 << "" << 0;
    QTest::newRow("cancel") << QStringList{"edit", "back"} << "item_null" << 1 << "" << 0;
    QTest::newRow("back on the root") << QStringList{"back"} << "item_null" << 1 << "" << 0;
    QTest::newRow("saved new") << QStringList{"new", "savedNew"} << "item_null" << 1
                               << "resource/lottie/a_LockFiles.json" << 2500;
    // Saving an edit leads to the detail page, whereas saving a new entry returns to the empty
    // one.
    QTest::newRow("saved edit") << QStringList{"edit", "savedEdit"} << "item_detail" << 2
                                << "resource/lottie/a_done.json" << 1500;
    // With no editor open there is no page to leave, so the pane stays on the root, but the
    // animation still plays.
    QTest::newRow("saved edit on the root")
        << QStringList{"savedEdit"} << "item_null" << 1 << "resource/lottie/a_done.json" << 1500;
}

void TestMainScreen::rightPaneNavigation()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, route);
    QFETCH(int, depth);
    QFETCH(QString, animation);
    QFETCH(int, animationMs);

    Harness h;
    RightPane& pane = h.pane();
    VaultItem edited;
    // No entry with this id is stored. The test just needs a recognisable value to find again in
    // the view state.
    edited.id = 5;
    const std::map<QString, std::function<void()>> operations = {
        {QStringLiteral("detail"), [&pane] { pane.showDetail(); }},
        {QStringLiteral("new"), [&pane] { pane.showNewEditor(); }},
        {QStringLiteral("edit"),
         [&pane, edited] {
             VaultViewState::instance().setEditedItem(edited);
             pane.showEditor();
         }},
        {QStringLiteral("back"), [&pane] { pane.backToEmpty(); }},
        {QStringLiteral("savedNew"), [&pane] { pane.savedNew(); }},
        {QStringLiteral("savedEdit"), [&pane] { pane.savedEdit(); }},
    };
    QWidget* previousTop = nullptr;
    for (const QString& step : steps) {
        // Overwritten before each step, so after the loop it holds the page that was on top before
        // the last step. It is compared as an address and not dereferenced, since that page may
        // have been replaced.
        previousTop = pane.stack().top();
        operations.at(step)();
    }
    QCOMPARE(pane.currentRoute(), route);
    // The route the pane reports and the name of the stack's top page are kept apart, and must
    // agree after every sequence.
    QCOMPARE(pane.stack().currentName(), route);
    QCOMPARE(pane.stack().count(), depth);
    if (steps.size() == 2 && steps[0] == steps[1] && steps[0] == QLatin1String("detail")) {
        QCOMPARE(pane.stack().top(), previousTop); // nothing happened
    }
    if (steps.size() == 2 && steps[0] == steps[1] && steps[0] == QLatin1String("edit")) {
        QVERIFY(pane.stack().top() != previousTop); // the editor opened afresh
    }
    // Showing the detail page forgets the edited entry; the editors keep it.
    if (route == QLatin1String("item_detail")) {
        QVERIFY(!VaultViewState::instance().editedItem());
    }
    if (route == QLatin1String("item_edit")) {
        QCOMPARE(VaultViewState::instance().editedItem()->id, std::optional<qint64>(5));
    }
    // Read without settle(), so the overlay has to open within savedNew() or savedEdit() itself.
    const QList<AnimationOverlay*> overlays = h.animations();
    if (animation.isEmpty()) {
        QVERIFY(overlays.isEmpty());
    } else {
        QCOMPARE(overlays.size(), 1);
        QCOMPARE(overlays[0]->durationMs(), animationMs);
        QCOMPARE(overlays[0]->lottiePath(), animation);
        QVERIFY(overlays[0]->animation()->isLoaded());
    }
}

void TestMainScreen::entryTapNewButtonAndMenus()
{
    const qint64 mail = storeFolder(QStringLiteral("Mail"));
    const qint64 first = storeItem(QStringLiteral("first"), mail, QStringLiteral("me@example.com"));
    const qint64 second = storeItem(QStringLiteral("second"), mail);
    Harness h;
    h.tapFolder(mail);
    QListView* view = h.list().list();
    // Row 1 is "second", as entries are listed in the order they were stored.
    const QRect row1 = view->visualRect(h.list().model()->index(1, 0));

    // A tap shows the detail page, then selects the entry.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row1.center() - QPoint(40, 0));
    QCOMPARE(h.pane().currentRoute(), QStringLiteral("item_detail"));
    QCOMPARE(VaultViewState::instance().selectedItemId(), second);

    // The "more" glyph opens the popup menu and is not a tap.
    QList<QPointer<QMenu>> popups;
    // Pointers of type QPointer are collected because a closed menu may delete itself. The
    // connection has to be made before the click, since the menu is reported through this signal
    // as it opens.
    connect(h.list().tileDelegate(), &ItemTile::popupMenuOpened, this,
            [&popups](QMenu* menu) { popups << menu; });
    const QRect row0 = view->visualRect(h.list().model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ItemTile::moreRect(row0).center());
    QCOMPARE(popups.size(), 1);
    QVERIFY(popups.first());
    // The glyph clicked belongs to "first", so an unchanged selection of "second" proves that the
    // click was not also taken as a tap on the entry.
    QCOMPARE(VaultViewState::instance().selectedItemId(), second);
    popups.first()->close();

    // "View" of the context menu is a tap.
    h.pane().backToEmpty();
    // The pane was set back to the empty page first, so finding the detail page afterwards can be
    // put down to the menu action. "View" has to be the first action, because it is picked by
    // position.
    QMenu* context = h.list().openContextMenuAt(row0.center());
    QVERIFY(context);
    QVERIFY(!context->actions().isEmpty());
    context->actions().first()->trigger();
    QCOMPARE(h.pane().currentRoute(), QStringLiteral("item_detail"));
    QCOMPARE(VaultViewState::instance().selectedItemId(), first);
    context->close();
    // Two pixels above the lower edge lies beneath both rows, so no entry is hit and no menu is
    // returned.
    QVERIFY(!h.list().openContextMenuAt(QPoint(10, view->viewport()->height() - 2)));

    // The new-entry button, in the trash too.
    h.tapFolder(-1);
    QVERIFY(h.list().newItemButton()->isVisible());
    QTest::mouseClick(h.list().newItemButton(), Qt::LeftButton);
    // -1 stands for no selected entry: starting a new one drops the former selection.
    QCOMPARE(VaultViewState::instance().selectedItemId(), -1);
    QCOMPARE(h.pane().currentRoute(), QStringLiteral("item_new"));
}

void TestMainScreen::toastEvents_data()
{
    QTest::addColumn<int>("event"); // 0 BusyNotice, 1 DoneNotice, 2 DoneNotice of a failure
    // The toast kinds travel as int, which QTest can store without the enum being registered as a
    // meta type.
    QTest::addColumn<int>("kind");
    QTest::newRow("BusyNotice: progress") << 0 << int(ToastLayer::Kind::Progress);
    QTest::newRow("DoneNotice: success") << 1 << int(ToastLayer::Kind::Success);
    QTest::newRow("DoneNotice of a failure: error") << 2 << int(ToastLayer::Kind::Error);
}

void TestMainScreen::toastEvents()
{
    QFETCH(int, event);
    QFETCH(int, kind);
    Harness h;
    const QString text = QStringLiteral("Notice %1").arg(event);
    if (event == 0) {
        EventBus::instance().publish(BusyNotice{text});
    } else {
        // The second field marks the notice as a failure, so cases 1 and 2 differ in nothing but
        // that flag and the number in the text.
        EventBus::instance().publish(DoneNotice{text, event == 2});
    }
    h.settle();
    QVERIFY(h.toasts->hasToast());
    QCOMPARE(int(h.toasts->visibleKind()), kind);
    QCOMPARE(h.toasts->visibleMessage(), text);
    // QRect::right() is the last pixel inside the rectangle, which explains the extra 1: in a
    // window 1200 wide the toast ends at 1194, leaving a margin of 5 pixels.
    if (event == 0) {
        // Shown without an entrance: already at its place at the top right.
        QCOMPARE(h.toasts->visibleToast()->geometry().right(), h.window->width() - 5 - 1);
    }
}

void TestMainScreen::forcedListEvents_data()
{
    QTest::addColumn<QString>("event");
    QTest::newRow("ItemsChanged") << "ItemsChanged";
    QTest::newRow("ItemStatusChanged") << "ItemStatusChanged";
    QTest::newRow("SyncApplied") << "SyncApplied";
}

// The folder is already selected and listed, so a repeated tap would load nothing. Each of the
// three events must list the entries again all the same and reload the folder column.
void TestMainScreen::forcedListEvents()
{
    QFETCH(QString, event);
    const qint64 mail = storeFolder(QStringLiteral("Mail"));
    storeItem(QStringLiteral("first"), mail);
    Harness h;
    h.tapFolder(mail);
    QCOMPARE(shownTitles(), QStringList{"first"});

    // Stored behind the screen's back: only the event's forced load (and the folder reload) shows it.
    storeItem(QStringLiteral("second"), mail);
    if (event == QLatin1String("ItemsChanged")) {
        EventBus::instance().publish(ItemsChanged{});
    } else if (event == QLatin1String("ItemStatusChanged")) {
        // No entry has this id. The reload must not depend on the changed entry being shown or
        // even existing.
        EventBus::instance().publish(ItemStatusChanged{424242});
    } else {
        EventBus::instance().publish(SyncApplied{});
    }
    h.settle();
    QCOMPARE(shownTitles(), (QStringList{"first", "second"}));
    QCOMPARE(h.folders().tileOf(mail)->label(), QStringLiteral("Mail  [2]"));
}

void TestMainScreen::itemCreatedShowsTheNewEntry()
{
    const qint64 mail = storeFolder(QStringLiteral("Mail"));
    Harness h;
    h.tapFolder(mail);
    VaultItem item;
    item.folderId = mail;
    item.name = QStringLiteral("fresh");
    // Unlike storeItem(), this goes through createItem(), and the test publishes nothing itself:
    // the reaction comes from the repository's own announcement.
    const qint64 id = test::await(ItemRepository::createItem(item, std::nullopt, std::nullopt));
    h.settle();
    QCOMPARE(shownTitles(), QStringList{"fresh"});
    QCOMPARE(h.folders().tileOf(mail)->label(), QStringLiteral("Mail  [1]"));
    QCOMPARE(h.pane().currentRoute(), QStringLiteral("item_detail"));
    // The new entry becomes the selected one, so the detail page opened beside the list belongs to
    // it.
    QCOMPARE(VaultViewState::instance().selectedItemId(), id);
}

// Starts from a vault with no selection, so the selected folder and the header can come from the
// creation alone. Here too the repository call itself sets off the reaction.
void TestMainScreen::folderCreatedSelectsItWithAnimation()
{
    Harness h;
    const qint64 id = test::await(FolderRepository::createFolder(QStringLiteral("Travel")));
    h.settle();
    QVERIFY(h.folders().tileOf(id));
    QCOMPARE(VaultViewState::instance().selectedFolderId(), std::optional<qint64>(id));
    QCOMPARE(h.list().headerTitle(), QStringLiteral("Travel"));
    const QList<AnimationOverlay*> overlays = h.animations();
    QCOMPARE(overlays.size(), 1);
    QCOMPARE(overlays[0]->lottiePath(), QStringLiteral("resource/lottie/a_done.json"));
    QCOMPARE(overlays[0]->durationMs(), 1500);
}

void TestMainScreen::editItemRequestedOpensTheEditor()
{
    const qint64 mail = storeFolder(QStringLiteral("Mail"));
    const qint64 id = storeItem(QStringLiteral("to edit"), mail, QStringLiteral("login"));
    Harness h;
    // Both flags are set as if left over from an earlier edit; opening the editor must clear them,
    // or the entry would count as having a changed picture and recording.
    AppState::instance().pictureChanged = true;
    AppState::instance().audioChanged = true;
    EventBus::instance().publish(EditItemRequested{id});
    h.settle();
    // A further wait is needed because settle() watches folder reloads and entry listings, while
    // the editor opens once the entry itself has been loaded.
    QVERIFY(test::processEventsUntil([&h] { return h.pane().currentRoute() == QLatin1String("item_edit"); }));
    const std::optional<VaultItem>& edited = VaultViewState::instance().editedItem();
    QVERIFY(edited);
    QCOMPARE(edited->id, std::optional<qint64>(id));
    // The event carried just the id, so a matching login name shows that the full record was read
    // from the vault.
    QCOMPARE(edited->loginName, std::optional<QString>(QStringLiteral("login")));
    QVERIFY(!AppState::instance().pictureChanged);
    QVERIFY(!AppState::instance().audioChanged);
    QCOMPARE(VaultViewState::instance().selectedItemId(), id);
}

void TestMainScreen::itemStatusChangedLeavesItsPage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("sameEntry");
    QTest::addColumn<QString>("route");

    QTest::newRow("detail of it") << "detail" << true << "item_null";
    QTest::newRow("detail of another") << "detail" << false << "item_detail";
    QTest::newRow("editor of it") << "edit" << true << "item_null";
    QTest::newRow("editor of another") << "edit" << false << "item_edit";
    // The selected id is the trashed entry's, yet the page must stay: a new entry being typed has
    // nothing to do with the old selection.
    QTest::newRow("new entry") << "new" << true << "item_new";
}

// Opens one of the three pages, trashes either the entry shown or another one, and checks whether
// the pane went back to the empty page.
void TestMainScreen::itemStatusChangedLeavesItsPage()
{
    QFETCH(QString, page);
    QFETCH(bool, sameEntry);
    QFETCH(QString, route);

    const qint64 mail = storeFolder(QStringLiteral("Mail"));
    const qint64 id = storeItem(QStringLiteral("shown"), mail);
    Harness h;
    h.tapFolder(mail);
    if (page == QLatin1String("detail")) {
        h.list().tap(id);
    } else if (page == QLatin1String("edit")) {
        VaultItem edited;
        edited.id = id;
        // The edited entry is set before the editor is shown, in the same order as in
        // rightPaneNavigation(). The selected id is set as well, so that the entry counts as the
        // current one in both places.
        VaultViewState::instance().setEditedItem(edited);
        VaultViewState::instance().setSelectedItemId(id);
        h.pane().showEditor();
    } else {
        VaultViewState::instance().setSelectedItemId(id);
        h.pane().showNewEditor();
    }
    // The other entry is stored only when the row asks for it, since the conditional evaluates one
    // branch. trashItem() brings about the event the screen reacts to.
    test::await(ItemRepository::trashItem(sameEntry ? id : storeItem(QStringLiteral("other"), mail)));
    h.settle();
    QCOMPARE(h.pane().currentRoute(), route);
    QCOMPARE(h.pane().stack().currentName(), route);
}

void TestMainScreen::lockClosesAndReopeningKeepsTheSelection()
{
    const qint64 mail = storeFolder(QStringLiteral("Mail"));
    storeItem(QStringLiteral("gmail account"), mail);
    storeItem(QStringLiteral("mail server"), mail);
    // Leaves a picture file in the temporary folder, as opening an attachment would. Locking has
    // to delete it, because its content is not encrypted.
    QFile temporary(TemporaryFolder::picturePath());
    QVERIFY(temporary.open(QIODevice::WriteOnly));
    temporary.write("plain picture bytes");
    temporary.close();
    {
        // The block ends this window's life before the screen is opened a second time; the view
        // state outlives it and carries the selection over.
        Harness h;
        h.tapFolder(mail);
        h.search(QStringLiteral("gmail"));
        h.pane().showDetail();
        QSignalSpy closed(h.screen, &MainScreen::closed);
        // A change arriving right behind the lock finds the screen deaf: a reload now would fail
        // without a signed-in user and show an error.
        EventBus::instance().publish(Locked{});
        EventBus::instance().publish(ItemsChanged{});
        h.settle();
        QVERIFY(!h.toasts->hasToast());
        QCOMPARE(closed.size(), 1);
        QCOMPARE(h.stack->names(), QStringList{QStringLiteral("sign_in")});
        QVERIFY(!AppState::instance().currentUser());
        QVERIFY(!QFile::exists(TemporaryFolder::picturePath()));
        // The closed screen is deleted later from the event loop, so this has to be retried rather
        // than checked once.
        QTRY_VERIFY(h.screen.isNull());
    }

    // Unlocked again: the folder is still selected, its entries are there at once, the search too;
    // the right pane starts empty.
    AppState::instance().setCurrentUser(
        CurrentUser(test::VaultSession::kUser, test::VaultSession::kPassword, {}));
    // Built bare, without a Harness or a page stack. The user must be signed in again first, since
    // the opening screen reads from the vault.
    MainScreen again;
    auto& list = again.itemArea().itemList();
    QCOMPARE(VaultViewState::instance().selectedFolderId(), std::optional<qint64>(mail));
    // Checked before any event is processed, so the row comes from the kept view state, still
    // filtered by "gmail": one of the two entries.
    QCOMPARE(list.model()->rowCount(), 1);
    QCOMPARE(list.headerTitle(), QStringLiteral("Mail"));
    QCOMPARE(again.itemArea().searchBox()->text(), QStringLiteral("gmail"));
    QCOMPARE(again.itemArea().rightPane().currentRoute(), QStringLiteral("item_null"));
    // Opening also starts a fresh listing. Once it has finished, the same filter must still apply
    // to the new rows.
    QVERIFY(test::processEventsUntil([&list] { return list.listingsRunning() == 0; }));
    QCOMPARE(shownTitles(), QStringList{"gmail account"});
}

// The counterpart of locking: the screen closes in the same way, but the folder, both lists and
// the search text are cleared instead of kept.
void TestMainScreen::logOutClosesAndForgetsTheVault()
{
    const qint64 mail = storeFolder(QStringLiteral("Mail"));
    storeItem(QStringLiteral("gmail account"), mail);
    Harness h;
    h.tapFolder(mail);
    h.search(QStringLiteral("gm"));
    EventBus::instance().publish(LoggedOut{});
    h.settle();
    QCOMPARE(h.stack->names(), QStringList{QStringLiteral("sign_in")});
    // The next user of this window sees nothing of this vault.
    auto& state = VaultViewState::instance();
    QVERIFY(!state.selectedFolder());
    QVERIFY(state.folderList().isEmpty());
    QVERIFY(state.itemList().isEmpty());
    QVERIFY(state.searchText().isEmpty());
}

void TestMainScreen::helpButton_data()
{
    QTest::addColumn<bool>("hasInfo");
    QTest::addColumn<QString>("helpUrl"); // empty: none in the reply
    QTest::addColumn<QString>("opened");  // empty: nothing opened

    QTest::newRow("no version information") << false << ""
                                            << "";
    QTest::newRow("no help address") << true << ""
                                     << "";
    // The scheme is not one of a web page, so the button must ignore the address although one is
    // present.
    QTest::newRow("not a web address") << true << "javascript:alert(1)"
                                       << "";
    QTest::newRow("help address") << true << "https://help.example.org/kavira"
                                  << "https://help.example.org/kavira";
}

void TestMainScreen::helpButton()
{
    QFETCH(bool, hasInfo);
    QFETCH(QString, helpUrl);
    QFETCH(QString, opened);

    QList<QUrl> calls;
    // Takes the place of the system browser and notes the addresses. It refers to a local list, so
    // cleanup() has to remove it before another test can click the button.
    MainScreen::setUrlOpener([&calls](const QUrl& url) { calls << url; });
    if (hasInfo) {
        auto info = std::make_shared<VersionInfo>();
        // For an empty column the field stays unset, which is the case of a reply without a help
        // address, not of one with an empty address.
        if (!helpUrl.isEmpty()) {
            info->helpUrl = helpUrl;
        }
        AppState::instance().setVersionInfo(info);
    }
    Harness h;
    QTest::mouseClick(h.screen->helpButton(), Qt::LeftButton);
    if (opened.isEmpty()) {
        QVERIFY(calls.isEmpty());
    } else {
        QCOMPARE(calls, QList<QUrl>{QUrl(opened)});
    }
}

// The overlay must ignore both a click and Escape, and then go away by itself when its time is up.
void TestMainScreen::animationOverlayCannotBeDismissed()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    AnimationOverlay* overlay =
        AnimationOverlay::play(&window, QStringLiteral("resource/lottie/a_done.json"), 0.3);
    QPointer<AnimationOverlay> alive(overlay);
    QCOMPARE(overlay->animation()->size(), QSize(100, 100));
    // Both centres are compared in window coordinates: the animation has to sit in the middle of
    // the window, not just of some inner widget.
    QCOMPARE(overlay->animation()->mapTo(&window, overlay->animation()->rect().center()),
             window.rect().center());
    // The corner at (5, 5) is well outside the centred 100 by 100 animation, where a click would
    // close a dialog that can be dismissed.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(overlay, Qt::Key_Escape);
    // The null check stands first, so isClosing() is not called on an overlay that has already
    // been deleted.
    QVERIFY(!alive.isNull() && !overlay->isClosing());
    // The QPointer turns null when the overlay has deleted itself, which gives the end of the
    // animation 3000 ms to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 3000);
}

KAVIRA_UI_TEST_MAIN(TestMainScreen)
#include "TestMainScreen.moc"
