// Every screen and dialog in the window, on a 1366 × 768 laptop screen (the offscreen platform is
// configured so): the window fits the screen, every control lies inside it (or in a scrolling
// list), every control has a name for screen readers, every picture too, every focusable control
// shows a focus ring in both themes, and the folder column and the entry list are lists of named
// items.
#include "VaultSession.h"
#include "account/ui/CurrentUserDialog.h"
#include "account/ui/LogoutDialog.h"
#include "account/ui/SignInPage.h"
#include "account/ui/UserCreatedDialog.h"
#include "attachments/ui/AudioRecorderDialog.h"
#include "export/ui/ExportDialog.h"
#include "main/AppRoot.h"
#include "main/HomeShell.h"
#include "main/PageRoutes.h"
#include "screens/vault/ColourPickerDialog.h"
#include "screens/vault/DeleteItemDialog.h"
#include "screens/vault/EditFolderDialog.h"
#include "screens/vault/FolderColumn.h"
#include "screens/vault/FolderTile.h"
#include "screens/vault/ItemArea.h"
#include "screens/vault/ItemListColumn.h"
#include "screens/vault/ItemListModel.h"
#include "screens/vault/MainScreen.h"
#include "screens/vault/NewFolderDialog.h"
#include "screens/vault/PasswordGeneratorDialog.h"
#include "screens/vault/PictureEditorDialog.h"
#include "screens/vault/RightPane.h"
#include "server/ui/UpdateDialog.h"
#include "shell/EventBus.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/PageStack.h"
#include "shell/ui/Theme.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"
#include "store/SyncTrigger.h"
#include "support/SyncRecorder.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace kavira;

namespace {

// These two repeat the width and height that main() writes into the screen configuration.
// windowFitsTheScreen() compares them with the real screen, so both places must change together.
constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;

// Names a widget in a failure message by its class, namespace included, and its object name. A
// widget without an object name shows empty quotes.
QString describe(const QWidget* widget)
{
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName());
}

// A widget with no accessible interface gives an empty string, and so does one whose name is only
// blanks, because of the trim. The caller counts both as nameless.
QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name).trimmed() : QString();
}

bool shown(const QWidget* widget, const QWidget* window)
{
    // Pages and panes that are built but hidden fail here. A widget scrolled out of sight still
    // passes, since visibility asks whether it and its parents are shown, not whether a pixel of
    // it can be seen.
    return widget->isVisibleTo(window) && widget->isVisible();
}

// The controls of what is on top: the newest open dialog, else the whole window.
QWidget* topLayer(QWidget* window)
{
    // With a dialog open, the page beneath it is left out of the checks, so a dialog's row judges
    // the dialog alone. This relies on openDialogs() listing the newest one last.
    const QList<OverlayDialog*> dialogs = OverlayDialog::openDialogs(window);
    return dialogs.isEmpty() ? window : dialogs.last();
}

QList<QWidget*> focusableControls(QWidget* window)
{
    QList<QWidget*> result;
    for (QWidget* widget : topLayer(window)->findChildren<QWidget*>()) {
        // The test is on the Tab bit, so a widget that takes focus by click only is left out. One
        // with a focus proxy hands its focus on, so any ring would appear on the proxy and not on
        // the widget itself.
        if (shown(widget, window) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
            !widget->focusProxy()) {
            result << widget;
        }
    }
    return result;
}

// Buttons (the clear buttons of the fields among them), pictures and badges.
QList<QWidget*> namedThings(QWidget* window)
{
    // The focusable controls come first and the second pass adds the rest, with contains() keeping
    // a widget from being listed twice. That pass does not ask whether a widget is enabled, so
    // disabled buttons must have a name and a place too.
    QList<QWidget*> result = focusableControls(window);
    for (QWidget* widget : topLayer(window)->findChildren<QWidget*>()) {
        if (!shown(widget, window) || result.contains(widget)) {
            continue;
        }
        const auto* label = qobject_cast<QLabel*>(widget);
        const bool picture = label && !label->pixmap().isNull();
        // These kinds are matched by their exact class name, as text. If one is renamed, moved to
        // another namespace or subclassed, it silently drops out of the checks unless this
        // comparison is changed as well.
        const QByteArray kind = widget->metaObject()->className();
        if (qobject_cast<QAbstractButton*>(widget) || picture || kind == "kavira::FolderBadge" ||
            kind == "kavira::ItemBadge" || kind == "kavira::LottieView") {
            result << widget;
        }
    }
    return result;
}

// Fields hold a text, so their clear buttons show.
void fillFields(QWidget* window)
{
    // Call this before namedThings(), which lists only what is shown and would otherwise pass over
    // a clear button that appears with the text. Fields that already hold text keep it, and the
    // search box is left as it is.
    for (QLineEdit* edit : topLayer(window)->findChildren<QLineEdit*>()) {
        if (shown(edit, window) && edit->text().isEmpty() &&
            edit->objectName() != QLatin1String("searchBox")) {
            edit->setText(QStringLiteral("x"));
        }
    }
}

// A place of the window: how to get there from a fresh window with the sign-in page.
struct ScreenCase
{
    // Becomes the name of the test row, alone or with the theme added, so it should differ from
    // the other names.
    const char* name;
    // When true, TestScreens::show() creates the vault with its folders and entries before it
    // makes the window. Every case that calls openMain() needs this.
    bool signedIn;
    // Runs once the window is on screen, and must leave the wanted place open when it returns. The
    // window belongs to the caller.
    std::function<void(AppRoot& root)> show;
};

SignInPage* signInPage(AppRoot& root)
{
    // Null while any other page is current. The callers use the result unchecked, so the route has
    // to be changed first.
    return qobject_cast<SignInPage*>(root.home().pages().currentWidget());
}

MainScreen* mainScreen(AppRoot& root)
{
    return qobject_cast<MainScreen*>(root.home().pages().currentWidget());
}

void openMain(AppRoot& root)
{
    root.home().pushRoute(QStringLiteral("main_screen"));
    // The page must be current, no reload may be running and there must be tiles. A reload count
    // of zero is not enough by itself, as it could also be read before the first reload has begun.
    test::processEventsUntil([&root] {
        MainScreen* screen = mainScreen(root);
        return screen && screen->folderColumn().reloadsRunning() == 0 &&
               !screen->folderColumn().tiles().isEmpty();
    });
    MainScreen* screen = mainScreen(root);
    // The folder with entries, as a user would have it open.
    for (FolderTile* tile : screen->folderColumn().tiles()) {
        // The folder is found by its name because its id is only known once the vault has created
        // it. Tapping it also sets the selected folder that the "edit folder" case reads later.
        if (tile->folder().name == QStringLiteral("Mail")) {
            screen->folderColumn().tap(tile->folderId());
        }
    }
    // The entries arrive some time after the tap. Several cases go on to take itemList().first(),
    // which must not be called on an empty list, hence the wait.
    test::processEventsUntil([screen] { return screen->itemArea().itemList().model()->rowCount() > 0; });
}

void signIn(AppRoot& root, SignInPage::Pane pane)
{
    // The events are drained between the change of route and the use of the page, so that
    // signInPage() finds the new page as the current one and does not return null.
    root.home().replaceWithRoute(QStringLiteral("sign_in"));
    test::drainEvents();
    signInPage(root)->showPane(pane);
}

const QList<ScreenCase>& screenCases()
{
    // Built on the first call and kept for the whole run. The tests refer to a case by its index,
    // and foldersAndEntriesAreListsOfNamedItems() has index 6, the main screen, written in: a case
    // inserted before that one shifts it.
    static const QList<ScreenCase> cases{
        {"first page", false, [](AppRoot&) {}},
        {"sign-in, e-mail", false, [](AppRoot& r) { signIn(r, SignInPage::Pane::EmailPane); }},
        {"sign-in, password", false, [](AppRoot& r) { signIn(r, SignInPage::Pane::PasswordPane); }},
        {"sign-in, activation", false, [](AppRoot& r) { signIn(r, SignInPage::Pane::ActivationPane); }},
        {"sign-in, create account", false,
         [](AppRoot& r) { signIn(r, SignInPage::Pane::CreateAccountPane); }},
        {"sign-in, lock", false, [](AppRoot& r) { signIn(r, SignInPage::Pane::LockPane); }},
        {"main screen", true, openMain},
        {"entry detail", true,
         [](AppRoot& r) {
             openMain(r);
             const qint64 id = VaultViewState::instance().itemList().first().id.value_or(0);
             mainScreen(r)->itemArea().itemList().tap(id);
             // The condition is never true, so this runs the event loop until its limit of 300 is
             // used up. The other cases that wait this way do the same.
             test::processEventsUntil([] { return false; }, 300); // the entry is read and shown
         }},
        {"new entry", true,
         [](AppRoot& r) {
             openMain(r);
             mainScreen(r)->itemArea().rightPane().showNewEditor();
             test::processEventsUntil([] { return false; }, 300); // the titles are read
         }},
        {"edit entry", true,
         [](AppRoot& r) {
             openMain(r);
             const qint64 id = VaultViewState::instance().itemList().first().id.value_or(0);
             // Editing is started by publishing an event with the entry's id, not by a call on the
             // right pane as the new entry case does.
             EventBus::instance().publish(EditItemRequested{id});
             test::processEventsUntil([] { return false; }, 300); // the entry is read and shown
         }},
        {"password generator", true,
         [](AppRoot& r) {
             openMain(r);
             PasswordGeneratorDialog::open(mainScreen(r));
         }},
        {"settings", true,
         [](AppRoot& r) {
             openMain(r);
             r.home().pushRoute(QStringLiteral("setting"));
         }},
        {"export dialog", true,
         [](AppRoot& r) {
             openMain(r);
             r.home().pushRoute(QStringLiteral("setting"));
             // The parent is the window itself: with the settings page on top, mainScreen() would
             // no longer find the main screen and would return null.
             ExportDialog::open(&r, QStringLiteral("/home/dana/Documents/Kavira/2024-03-05_09-07-05.csv"));
         }},
        {"new folder", true,
         [](AppRoot& r) {
             openMain(r);
             NewFolderDialog::open(mainScreen(r));
         }},
        {"edit folder", true,
         [](AppRoot& r) {
             openMain(r);
             auto* dialog = EditFolderDialog::open(mainScreen(r),
                                                   VaultViewState::instance().selectedFolderId().value_or(0));
             // The content widget must exist as soon as open() returns, since the result of
             // findChild() is used unchecked. Only its becoming visible is waited for.
             test::processEventsUntil([dialog] {
                 return dialog->findChild<QWidget*>(QStringLiteral("editFolderContent"))->isVisible();
             });
         }},
        {"colour picker", true,
         [](AppRoot& r) {
             openMain(r);
             // The answer is not waited for, because nobody picks a colour here and the case only
             // needs the dialog to be open.
             auto pending =
                 ColourPickerDialog::pick(mainScreen(r), QStringLiteral("Colour"), QColor(0xFFF44336));
             Q_UNUSED(pending);
         }},
        {"picture editor", true,
         [](AppRoot& r) {
             openMain(r);
             PictureEditorDialog::open(mainScreen(r), QStringLiteral("missing-picture.png"));
         }},
        {"delete item", true,
         [](AppRoot& r) {
             openMain(r);
             const qint64 id = VaultViewState::instance().itemList().first().id.value_or(0);
             auto* dialog = DeleteItemDialog::open(mainScreen(r), id);
             // focusableControls() skips disabled widgets, so without this wait the button could
             // be missing from the focus ring check.
             test::processEventsUntil([dialog] { return dialog->firstButton()->isEnabled(); });
         }},
        {"audio recorder", true,
         [](AppRoot& r) {
             openMain(r);
             AudioRecorderDialog::open(mainScreen(r));
         }},
        {"current user", true,
         [](AppRoot& r) {
             openMain(r);
             CurrentUserDialog::open(mainScreen(r));
         }},
        {"logout", true,
         [](AppRoot& r) {
             openMain(r);
             LogoutDialog::open(mainScreen(r));
         }},
        {"user created", false,
         [](AppRoot& r) {
             signIn(r, SignInPage::Pane::EmailPane);
             UserCreatedDialog::open(signInPage(r), QStringLiteral("new@example.com"));
         }},
        {"update", false,
         [](AppRoot& r) { UpdateDialog::open(&r, QUrl(QStringLiteral("https://example.com/get")), true); }},
    };
    return cases;
}

} // namespace

// Qt Test calls the slots in the order they are declared, and a slot ending in _data supplies the
// rows for its namesake. init() and cleanup() run around each row, so a row starts with reset view
// state, its own window and, when signed in, its own vault.
class TestScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void windowFitsTheScreen();
    void everythingIsReachable_data();
    void everythingIsReachable();
    void everythingHasAName_data();
    void everythingHasAName();
    void focusRingInBothThemes_data();
    void focusRingInBothThemes();
    void foldersAndEntriesAreListsOfNamedItems();

private:
    void addScreenRows();
    // A fresh window at its minimum size, showing the row's place.
    std::unique_ptr<AppRoot> show(const ScreenCase& c);

    // Set by show() for signed-in cases and null for the others. The window is a local of the test
    // slot, so it is already destroyed when cleanup() releases the vault, even after a failed
    // check.
    std::unique_ptr<test::VaultSession> m_vault;
    // Installed by address in init() and taken out again in cleanup(), so the trigger never points
    // to it after the test object is gone.
    test::SyncRecorder m_sync;
};

void TestScreens::initTestCase()
{
    // The cases reach pages by route name, so the routes must be registered before the first
    // window is used. Once is enough for the whole run.
    PageRoutes::registerAll();
    // Replaces the URL opener with one that does nothing, so that the update dialog cannot start a
    // browser during the test.
    UpdateDialog::setUrlOpener([](const QUrl&) {});
}

void TestScreens::init()
{
    // The view state is a singleton that outlives each window. Without the reset, a case could
    // read the entries or the selected folder of the row before it.
    VaultViewState::instance().reset();
    SyncTrigger::install(&m_sync);
}

void TestScreens::cleanup()
{
    // A dark row of the focus ring test would otherwise leave its theme to the next row. The
    // events are drained last, so that work still queued runs before that row begins.
    Theme::instance().apply(false);
    SyncTrigger::install(nullptr);
    m_vault.reset();
    test::drainEvents();
}

void TestScreens::addScreenRows()
{
    // The row carries the index of the case and not the case itself: an int needs no meta-type
    // registration, and QFETCH reads it straight back.
    QTest::addColumn<int>("row");
    for (int i = 0; i < screenCases().size(); ++i) {
        QTest::newRow(screenCases()[i].name) << i;
    }
}

std::unique_ptr<AppRoot> TestScreens::show(const ScreenCase& c)
{
    if (c.signedIn) {
        // The vault and its contents are created before the window, so the main screen finds them
        // when it first loads.
        m_vault = std::make_unique<test::VaultSession>();
        // More folders than the column shows at once, so its list scrolls.
        for (int i = 1; i <= 18; ++i) {
            test::await(FolderRepository::createFolder(QStringLiteral("Folder %1").arg(i)));
        }
        // With the eighteen above this makes nineteen folders, the number the list test counts.
        // That test also expects this folder to be the last tile.
        const qint64 mail = test::await(FolderRepository::createFolder(QStringLiteral("Mail")));
        // The list test expects the entries in this order, which is the order of creation and not
        // the alphabet.
        for (const char* title : {"Bank", "Webmail", "Shop"}) {
            VaultItem item;
            item.folderId = mail;
            item.name = QString::fromLatin1(title);
            item.loginName = QStringLiteral("dana@example.com");
            test::await(ItemRepository::createItem(item, std::nullopt, std::nullopt));
        }
    }
    auto root = std::make_unique<AppRoot>();
    root->resize(root->startSize());
    root->show();
    root->activateWindow();
    // Only a widget in the active window can have the focus, which the ring test depends on. A
    // failure merely warns here, since the checks of places and names do not need it.
    if (!QTest::qWaitForWindowActive(root.get())) {
        qWarning("the window did not become active");
    }
    c.show(*root);
    test::drainEvents();
    // Gives short timers and repaints a little time before the caller examines the window.
    QTest::qWait(20);
    return root;
}

void TestScreens::windowFitsTheScreen()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Shows that the screen configuration took effect. Without it, the later checks against the
    // height could run on a screen of another size.
    QCOMPARE(available.size(), QSize(kScreenWidth, kScreenHeight));
    AppRoot root;
    root.resize(root.startSize());
    root.show();
    // The frame counts in frameGeometry() only once the window is really on screen, so the height
    // is read after this wait.
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QCOMPARE(root.width(), 1200);
    QVERIFY2(root.frameGeometry().height() <= kScreenHeight,
             qPrintable(QString::number(root.frameGeometry().height())));
    root.resize(1200, 800);
    QVERIFY(root.frameGeometry().height() > kScreenHeight); // larger than the screen is allowed
    // Both numbers are below the minimum, so the window must stop at its start size: asking for a
    // width of 1000 still gives 1200.
    root.resize(1000, 500);
    QCOMPARE(root.size(), root.startSize());
}

void TestScreens::everythingIsReachable_data()
{
    addScreenRows();
}

void TestScreens::everythingIsReachable()
{
    QFETCH(int, row);
    std::unique_ptr<AppRoot> root = show(screenCases()[row]);
    // Checked again for each case, because the content of a page or dialog may force the window to
    // grow.
    QVERIFY(root->frameGeometry().height() <= kScreenHeight);
    QStringList outside;
    for (QWidget* control : namedThings(root.get())) {
        // In a scrolling list a control is reached by scrolling: the list itself must lie inside.
        QWidget* visibleBox = control;
        // The loop does not stop at the first scroll area, so the outermost one wins: a control in
        // a list inside a scrolling page is judged by the page's area. A control that is itself a
        // scroll area, with none above it, is judged by its own box.
        for (QWidget* up = control->parentWidget(); up && up != root.get(); up = up->parentWidget()) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
                visibleBox = area;
            }
        }
        const QRect box(visibleBox->mapTo(root.get(), QPoint(0, 0)), visibleBox->size());
        if (!root->rect().contains(box)) {
            // Only the vertical extent is printed, and QRect counts the bottom edge as inside: a
            // box 40 high at 700 reads "at 700,739".
            outside << describe(control) + QStringLiteral(" at ") + QString::number(box.top()) +
                           QLatin1Char(',') + QString::number(box.bottom());
        }
    }
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
}

void TestScreens::everythingHasAName_data()
{
    addScreenRows();
}

void TestScreens::everythingHasAName()
{
    QFETCH(int, row);
    std::unique_ptr<AppRoot> root = show(screenCases()[row]);
    fillFields(root.get());
    QStringList nameless;
    const QList<QWidget*> things = namedThings(root.get());
    // An empty list would let the loop below pass without checking anything, for instance if the
    // case had not opened its place.
    QVERIFY(!things.isEmpty());
    for (QWidget* widget : things) {
        if (accessibleName(widget).isEmpty()) {
            nameless << describe(widget);
        }
    }
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(QStringLiteral("; "))));
}

void TestScreens::focusRingInBothThemes_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("dark");
    for (int i = 0; i < screenCases().size(); ++i) {
        // Each case gives two rows, such as "main screen, light" and "main screen, dark", both
        // with the same index.
        QTest::addRow("%s, light", screenCases()[i].name) << i << false;
        QTest::addRow("%s, dark", screenCases()[i].name) << i << true;
    }
}

void TestScreens::focusRingInBothThemes()
{
    QFETCH(int, row);
    QFETCH(bool, dark);
    // The theme is set before the window is made, so its widgets are built in the theme under
    // test.
    Theme::instance().apply(dark);
    std::unique_ptr<AppRoot> root = show(screenCases()[row]);
    const QList<QWidget*> controls = focusableControls(root.get());
    QVERIFY(!controls.isEmpty());
    QStringList ringless;
    for (QWidget* control : controls) {
        // Without the focus (it rests on another control) and with it.
        QWidget* other = controls.value(controls.indexOf(control) == 0 ? 1 : 0, nullptr);
        // The first control gives the focus to the second, and all others give it to the first.
        // With a single control there is no other, so its focus is just cleared.
        if (other) {
            other->setFocus(Qt::OtherFocusReason);
        } else {
            control->clearFocus();
        }
        // Lets the loss of focus and its repaint take place before the picture is taken. The same
        // is done after the focus is given.
        QCoreApplication::processEvents();
        const QImage without = control->grab().toImage();
        // The focus is given with the Tab reason, as a keyboard user would bring it, because a
        // control may draw itself differently depending on the reason.
        control->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        if (!control->hasFocus()) {
            ringless << describe(control) + QStringLiteral(" (takes no focus)");
            continue;
        }
        const QImage with = control->grab().toImage();
        // The pictures are compared pixel by pixel, so equal ones mean that the focus leaves no
        // visible mark on the control.
        if (with == without) {
            ringless << describe(control);
        }
    }
    QVERIFY2(ringless.isEmpty(), qPrintable(ringless.join(QStringLiteral("; "))));
}

void TestScreens::foldersAndEntriesAreListsOfNamedItems()
{
    // Index 6 is "main screen", whose openMain() leaves the Mail folder open with its three
    // entries.
    std::unique_ptr<AppRoot> root = show(screenCases()[6]);
    MainScreen* screen = mainScreen(*root);
    QVERIFY(screen);

    QAccessibleInterface* folders = QAccessible::queryAccessibleInterface(screen->folderColumn().list());
    QVERIFY(folders);
    QCOMPARE(folders->role(), QAccessible::List);
    QCOMPARE(folders->text(QAccessible::Name), translate(QStringLiteral("folder_list")));
    QStringList folderNames;
    for (int i = 0; i < folders->childCount(); ++i) {
        QAccessibleInterface* child = folders->child(i);
        QCOMPARE(child->role(), QAccessible::ListItem);
        folderNames << child->text(QAccessible::Name);
    }
    // Trash, no folder, then the folders: each with its count.
    QCOMPARE(folderNames.value(0), translate(QStringLiteral("trash")) + QStringLiteral(", 0"));
    QCOMPARE(folderNames.value(1), translate(QStringLiteral("no_folder")) + QStringLiteral(", 0"));
    // Mail is looked for anywhere in the list, with the count of the three entries that show()
    // created.
    QVERIFY2(folderNames.contains(QStringLiteral("Mail, 3")), qPrintable(folderNames.join(QLatin1Char('|'))));
    // Two fixed rows, then the eighteen numbered folders and Mail.
    QCOMPARE(folderNames.size(), 2 + 19);
    // The selected folder is the selected item, and the focused one while the list has the keyboard.
    screen->folderColumn().focusList();
    // The last tile is Mail, which openMain() tapped. The list is given the keyboard first,
    // because the focused state is only expected while it has it.
    QAccessibleInterface* mail = QAccessible::queryAccessibleInterface(screen->folderColumn().tiles().last());
    QVERIFY(mail->state().selected);
    QVERIFY(mail->state().focused);
    QVERIFY(!QAccessible::queryAccessibleInterface(screen->folderColumn().tiles().first())->state().selected);

    QAccessibleInterface* entries =
        QAccessible::queryAccessibleInterface(screen->itemArea().itemList().list());
    QVERIFY(entries);
    QCOMPARE(entries->role(), QAccessible::List);
    QCOMPARE(entries->text(QAccessible::Name), translate(QStringLiteral("item_list")));
    QStringList entryNames;
    for (int i = 0; i < entries->childCount(); ++i) {
        QAccessibleInterface* child = entries->child(i);
        // Children with another role are passed over here, whereas in the folder list above every
        // child must be a list item.
        if (child->role() == QAccessible::ListItem) {
            entryNames << child->text(QAccessible::Name);
        }
    }
    QCOMPARE(entryNames, (QStringList{QStringLiteral("Bank, dana@example.com"),
                                      QStringLiteral("Webmail, dana@example.com"),
                                      QStringLiteral("Shop, dana@example.com")}));
}

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Comes before anything that might look up the home folder or the settings, so the run works
    // in the temporary folder and not in the user's own.
    kavira::test::isolateEnvironment(home.path());
    QDir(home.path()).mkpath(QStringLiteral("Documents"));
    // A laptop screen: 1366 × 768, all of it available, windows with a frame.
    const QString config = home.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return 2;
    }
    file.write(R"({"windowFrameMargins": true, "screens": [{"name": "laptop", "x": 0, "y": 0,
        "width": 1366, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // Closing writes out the buffered text, so the platform plugin finds the whole file when
    // QApplication loads it.
    file.close();
    // The platform is chosen while QApplication is constructed, so the variable has to be set
    // before that.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavira"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavira"));
    // Font, texts and theme are loaded before the first window is made. The list test also
    // compares names with translate(), which needs the texts.
    kavira::Glyphs::loadFont();
    kavira::loadTexts(QStringLiteral("en_US"));
    kavira::Theme::instance().apply(false);
    // Declared after the application, so it is destroyed first, while Qt is still running.
    TestScreens test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestScreens.moc"
