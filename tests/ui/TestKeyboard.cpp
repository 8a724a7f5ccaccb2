// The keyboard: overlay dialogs hold it (first field focused, Tab cycling inside, Enter on the main
// button, Escape when dismissible, focus back where it was), Enter presses a focused button, and
// the keys of the main screen, against a real vault.
#include "UiTestMain.h"
#include "VaultSession.h"
#include "account/ui/CurrentUserDialog.h"
#include "account/ui/FormField.h"
#include "account/ui/LogoutDialog.h"
#include "account/ui/SignInPage.h"
#include "account/ui/UserCreatedDialog.h"
#include "main/PageRoutes.h"
#include "screens/vault/ColourPickerDialog.h"
#include "screens/vault/DeleteFolderDialog.h"
#include "screens/vault/DeleteItemDialog.h"
#include "screens/vault/EditFolderDialog.h"
#include "screens/vault/FolderColumn.h"
#include "screens/vault/FolderNameField.h"
#include "screens/vault/FolderTile.h"
#include "screens/vault/ItemArea.h"
#include "screens/vault/ItemEditor.h"
#include "screens/vault/ItemListColumn.h"
#include "screens/vault/ItemListModel.h"
#include "screens/vault/MainScreen.h"
#include "screens/vault/NewFolderDialog.h"
#include "screens/vault/NewItemEditor.h"
#include "screens/vault/RightPane.h"
#include "screens/vault/VaultKeys.h"
#include "server/ui/UpdateDialog.h"
#include "shell/Events.h"
#include "shell/TextTable.h"
#include "shell/ui/PageStack.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"
#include "store/RecordStatus.h"
#include "store/SyncTrigger.h"
#include "support/SyncRecorder.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace kavira;

namespace {

qint64 addFolder(const QString& name)
{
    return test::await(FolderRepository::createFolder(name));
}

qint64 addItem(const QString& title, qint64 folderId, const QString& login = QString())
{
    VaultItem item;
    item.folderId = folderId;
    item.name = title;
    item.loginName = login;
    return test::await(ItemRepository::createItem(item, std::nullopt, std::nullopt));
}

QWidget* focused()
{
    return QApplication::focusWidget();
}

void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = focused();
    QVERIFY2(target, "nothing has the keyboard focus");
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

void press(const QKeySequence& keys)
{
    const QKeyCombination combination = keys[0];
    press(combination.key(), combination.keyboardModifiers());
}

bool inside(const QWidget* widget, const QWidget* container)
{
    return widget && (widget == container || container->isAncestorOf(widget));
}

// A page behind the dialogs: a text field (like the search box) that has the focus when a dialog
// opens, and a button.
struct Page
{
    Page()
    {
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        auto* layout = new QVBoxLayout(window.get());
        field = new QLineEdit(window.get());
        field->setObjectName(QStringLiteral("pageField"));
        layout->addWidget(field);
        button = new QPushButton(QStringLiteral("page button"), window.get());
        layout->addWidget(button);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        field->setFocus();
    }
    std::unique_ptr<QWidget> window;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
};

// One dialog of the table: how to open it, which control the focus starts on, whether Escape and a
// click beside it close it.
struct DialogCase
{
    const char* name;
    std::function<OverlayDialog*(QWidget* host, test::VaultSession& vault)> open;
    std::function<QWidget*(OverlayDialog* dialog)> startsOn;
    bool dismissible;
};

template <class D> D* as(OverlayDialog* dialog)
{
    return qobject_cast<D*>(dialog);
}

const QList<DialogCase>& dialogCases()
{
    static const QList<DialogCase> cases{
        {"new folder", [](QWidget* host, test::VaultSession&) { return NewFolderDialog::open(host); },
         [](OverlayDialog* d) { return as<NewFolderDialog>(d)->findChild<FolderNameField*>()->lineEdit(); },
         true},
        {"edit folder",
         [](QWidget* host, test::VaultSession&) {
             return EditFolderDialog::open(host, addFolder(QStringLiteral("Bank")));
         },
         [](OverlayDialog* d) { return as<EditFolderDialog>(d)->findChild<FolderNameField*>()->lineEdit(); },
         true},
        {"delete folder",
         [](QWidget* host, test::VaultSession&) {
             return DeleteFolderDialog::open(host, addFolder(QStringLiteral("Bank")));
         },
         [](OverlayDialog* d) { return as<DeleteFolderDialog>(d)->firstButton(); }, true},
        {"delete item",
         [](QWidget* host, test::VaultSession&) {
             return DeleteItemDialog::open(host, addItem(QStringLiteral("Mail"), 0));
         },
         [](OverlayDialog* d) { return as<DeleteItemDialog>(d)->firstButton(); }, true},
        {"colour picker",
         [](QWidget* host, test::VaultSession&) {
             auto pending = ColourPickerDialog::pick(host, QStringLiteral("Colour"), QColor(0xFFF44336));
             Q_UNUSED(pending);
             return OverlayDialog::openDialogs(host->window()).last();
         },
         [](OverlayDialog* d) { return static_cast<QWidget*>(as<ColourPickerDialog>(d)->firstButton()); },
         true},
        {"current user", [](QWidget* host, test::VaultSession&) { return CurrentUserDialog::open(host); },
         [](OverlayDialog* d) { return as<CurrentUserDialog>(d)->lockButton(); }, true},
        // Logging out deletes the vault of this computer: the focus starts on cancel.
        {"logout", [](QWidget* host, test::VaultSession&) { return LogoutDialog::open(host); },
         [](OverlayDialog* d) { return as<LogoutDialog>(d)->cancelButton(); }, false},
        {"user created",
         [](QWidget* host, test::VaultSession&) {
             return UserCreatedDialog::open(host, QStringLiteral("new@example.com"));
         },
         [](OverlayDialog* d) { return as<UserCreatedDialog>(d)->closeButton(); }, true},
        {"update, may decline",
         [](QWidget* host, test::VaultSession&) {
             return UpdateDialog::open(host, QUrl(QStringLiteral("https://example.com/get")), true);
         },
         [](OverlayDialog* d) { return as<UpdateDialog>(d)->updateButton(); }, true},
        {"update, required",
         [](QWidget* host, test::VaultSession&) {
             return UpdateDialog::open(host, QUrl(QStringLiteral("https://example.com/get")), false);
         },
         [](OverlayDialog* d) { return as<UpdateDialog>(d)->updateButton(); }, false},
    };
    return cases;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void dialogsHoldTheKeyboard_data();
    void dialogsHoldTheKeyboard();
    void enterInADialog_data();
    void enterInADialog();
    void focusTakenBehindADialogComesBack();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void mainScreenKeys_data();
    void mainScreenKeys();
    void mainScreenKeysAreSilentBehindADialog();
    void arrowsThroughFoldersAndEntries();
    void editorTabOrderInTheWindow();
    void aClosedEditorGivesTheKeyboardBackToTheEntries_data();
    void aClosedEditorGivesTheKeyboardBackToTheEntries();

private:
    std::unique_ptr<test::VaultSession> m_vault;
    test::SyncRecorder m_sync;
    QList<QUrl> m_opened;
};

void TestKeyboard::initTestCase()
{
    // The right pane's real pages (the entry editors), as the program registers them.
    PageRoutes::registerAll();
}

void TestKeyboard::init()
{
    VaultViewState::instance().reset();
    m_vault = std::make_unique<test::VaultSession>();
    SyncTrigger::install(&m_sync);
    m_opened.clear();
    UpdateDialog::setUrlOpener([this](const QUrl& url) { m_opened << url; });
}

void TestKeyboard::cleanup()
{
    UpdateDialog::setUrlOpener(nullptr);
    SyncTrigger::install(nullptr);
    m_vault.reset();
    test::drainEvents();
}

void TestKeyboard::dialogsHoldTheKeyboard_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < dialogCases().size(); ++i) {
        QTest::newRow(dialogCases()[i].name) << i;
    }
}

void TestKeyboard::dialogsHoldTheKeyboard()
{
    QFETCH(int, row);
    const DialogCase& c = dialogCases()[row];
    Page page;
    QCOMPARE(focused(), page.field);

    QPointer<OverlayDialog> dialog = c.open(page.field, *m_vault);
    QVERIFY(dialog);
    QWidget* start = c.startsOn(dialog);
    // The dialogs that read their record first focus their field or button once it is shown.
    QTRY_COMPARE(focused(), start);

    // Tab walks through the dialog's controls and comes back to the start; it never reaches the
    // page behind. Shift+Tab walks the same round backwards.
    QList<QWidget*> forward;
    for (int step = 0; step < 60 && (forward.isEmpty() || focused() != start); ++step) {
        press(Qt::Key_Tab);
        QVERIFY2(inside(focused(), dialog),
                 qPrintable(QStringLiteral("Tab left the dialog at step %1").arg(step)));
        forward << focused();
    }
    QCOMPARE(focused(), start);
    QList<QWidget*> backward;
    do {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(inside(focused(), dialog));
        backward.prepend(focused());
    } while (focused() != start && backward.size() < 60);
    // forward: w1 ... wn, start; backward, put in Tab order: start, w1 ... wn.
    QCOMPARE(backward, QList<QWidget*>{start} + forward.mid(0, forward.size() - 1));

    // Escape closes a dismissible dialog only; then the focus is where it was before.
    press(Qt::Key_Escape);
    QCOMPARE(dialog.isNull() || dialog->isClosing(), c.dismissible);
    if (!c.dismissible) {
        QVERIFY(inside(focused(), dialog));
        dialog->reject();
    }
    QCOMPARE(focused(), page.field);
    test::drainEvents();
}

void TestKeyboard::enterInADialog_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("closes");

    // Enter in the name field presses "create" once: one folder, or the error under the field.
    QTest::newRow("new folder, a name") << "new folder"
                                        << "Travel" << true;
    QTest::newRow("new folder, no name") << "new folder"
                                         << "" << false;
    QTest::newRow("edit folder, a new name") << "edit folder"
                                             << "Banking" << true;
    QTest::newRow("delete item") << "delete item"
                                 << "" << true;
    QTest::newRow("current user locks") << "current user"
                                        << "" << true;
    QTest::newRow("logout cancels") << "logout"
                                    << "" << true;
    QTest::newRow("user created") << "user created"
                                  << "" << true;
    QTest::newRow("update opens the address") << "update, required"
                                              << "" << false;
}

void TestKeyboard::enterInADialog()
{
    QFETCH(QString, dialog);
    QFETCH(QString, typed);
    QFETCH(bool, closes);
    const DialogCase* c = nullptr;
    for (const DialogCase& candidate : dialogCases()) {
        if (dialog == QLatin1String(candidate.name)) {
            c = &candidate;
        }
    }
    QVERIFY(c);
    Page page;
    test::EventRecorder<Locked> locked;
    test::EventRecorder<LoggedOut> loggedOut;
    test::EventRecorder<FolderCreated> created;
    QSignalSpy pageButton(page.button, &QPushButton::clicked);

    QPointer<OverlayDialog> opened = c->open(page.field, *m_vault);
    QWidget* start = c->startsOn(opened);
    QTRY_COMPARE(focused(), start);
    m_vault->reloadFolders();
    if (auto* edit = qobject_cast<QLineEdit*>(start)) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, typed);
    }
    press(Qt::Key_Return);
    test::drainEvents();

    QCOMPARE(opened.isNull() || opened->isClosing(), closes);
    QCOMPARE(pageButton.count(), 0);
    if (dialog == QLatin1String("new folder")) {
        // The folder is written after the dialog closed: wait for its event.
        QTRY_COMPARE(created.received().size(), typed.isEmpty() ? 0u : 1u);
        const QList<QVariantMap> rows = m_vault->rows(QStringLiteral("SELECT PassClassID FROM PassClass"));
        QCOMPARE(rows.size(), typed.isEmpty() ? 0 : 1);
        if (!typed.isEmpty()) {
            QCOMPARE(m_vault->folderName(rows.first().value(QStringLiteral("PassClassID")).toLongLong()),
                     typed);
        } else {
            QCOMPARE(opened->findChild<FolderNameField*>()->error(),
                     translate(QStringLiteral("folder_name_null")));
        }
    } else if (dialog == QLatin1String("edit folder")) {
        QTRY_COMPARE(
            m_vault->folderName(
                m_vault->scalar(QStringLiteral("SELECT max(PassClassID) FROM PassClass")).toLongLong()),
            typed);
    } else if (dialog == QLatin1String("delete item")) {
        QTRY_COMPARE(m_vault->scalar(QStringLiteral("SELECT Status FROM PassItem")).toInt(),
                     static_cast<int>(RecordStatus::Trashed));
    } else if (dialog == QLatin1String("current user")) {
        QCOMPARE(locked.received().size(), 1u);
    } else if (dialog == QLatin1String("logout")) {
        QVERIFY(loggedOut.received().empty());
        QVERIFY(QFile::exists(VaultDatabase::databaseFilePath(test::VaultSession::kUser)));
    } else if (dialog == QLatin1String("update, required")) {
        QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/get"))});
        opened->reject();
    }
    if (dialog != QLatin1String("current user")) {
        QVERIFY(locked.received().empty());
    }
    if (closes || dialog == QLatin1String("update, required")) {
        QCOMPARE(focused(), page.field);
    }
    test::drainEvents();
}

// "Account Created" opens while the sign-in page switches to its e-mail pane and focuses the
// field there: Enter must close the dialog, not press "continue" on the page behind.
void TestKeyboard::focusTakenBehindADialogComesBack()
{
    auto window = std::make_unique<QWidget>();
    window->resize(1200, 800);
    auto* layout = new QVBoxLayout(window.get());
    auto* page = new SignInPage(nullptr, window.get());
    layout->addWidget(page);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    page->showPane(SignInPage::Pane::CreateAccountPane);
    QCOMPARE(focused(), page->newEmailField()->lineEdit());

    // What the account operations do after a sign-up, in their order.
    page->openUserCreatedDialog(QStringLiteral("new@example.com"));
    page->showCreatedAccount(QStringLiteral("new@example.com"));
    const QList<OverlayDialog*> open = OverlayDialog::openDialogs(window.get());
    QCOMPARE(open.size(), 1);
    QPointer<OverlayDialog> dialog = open.first();
    QVERIFY(inside(focused(), dialog));

    press(Qt::Key_Return);
    QVERIFY(dialog.isNull() || dialog->isClosing());
    QCOMPARE(page->pane(), SignInPage::Pane::EmailPane);
    QVERIFY(!page->emailField()->hasError());
    test::drainEvents();
}

void TestKeyboard::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("key");
    for (const char* kind : {"plain", "primaryButton", "textButton", "tool"}) {
        QTest::addRow("%s, Return", kind) << kind << int(Qt::Key_Return);
        QTest::addRow("%s, Enter", kind) << kind << int(Qt::Key_Enter);
        QTest::addRow("%s, Space", kind) << kind << int(Qt::Key_Space);
    }
}

void TestKeyboard::enterPressesTheFocusedButton()
{
    QFETCH(QString, kind);
    QFETCH(int, key);
    Page page;
    QAbstractButton* button = nullptr;
    if (kind == QLatin1String("tool")) {
        button = new QToolButton(page.window.get());
        button->setFocusPolicy(Qt::StrongFocus);
    } else {
        button = new QPushButton(QStringLiteral("Go"), page.window.get());
        button->setObjectName(kind);
    }
    page.window->layout()->addWidget(button);
    button->show();
    button->setFocus();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::keyClick(button, static_cast<Qt::Key>(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(clicked.count(), 1);
    // A button without the focus is not pressed by a stray Enter.
    page.field->setFocus();
    QTest::keyClick(page.field, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
}

namespace {

// The main screen above a stand-in sign-in page, in an active window.
struct Screen
{
    Screen()
    {
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        stack = new PageStack(window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack);
        stack->push(QStringLiteral("sign_in"), new QLabel(QStringLiteral("sign-in page")));
        screen = new MainScreen;
        stack->push(QStringLiteral("main_screen"), screen);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        settle();
    }
    // The folder's entries listed and that entry of it selected, as a click on each does.
    void select(qint64 folderId, qint64 itemId)
    {
        screen->folderColumn().tap(folderId);
        settle();
        screen->itemArea().itemList().tap(itemId);
    }
    void settle()
    {
        test::drainEvents();
        test::processEventsUntil([this] {
            return !screen || (screen->folderColumn().reloadsRunning() == 0 &&
                               screen->itemArea().itemList().listingsRunning() == 0);
        });
        test::drainEvents();
    }
    std::unique_ptr<QWidget> window;
    PageStack* stack = nullptr;
    QPointer<MainScreen> screen;
};

} // namespace

void TestKeyboard::mainScreenKeys_data()
{
    QTest::addColumn<int>("action");
    QTest::addRow("Ctrl+F: the search box") << int(VaultKeys::Action::Search);
    QTest::addRow("Ctrl+N: a new entry") << int(VaultKeys::Action::NewItem);
    QTest::addRow("Ctrl+Shift+N: a new folder") << int(VaultKeys::Action::NewFolder);
    QTest::addRow("Ctrl+L: lock") << int(VaultKeys::Action::Lock);
}

void TestKeyboard::mainScreenKeys()
{
    QFETCH(int, action);
    const auto which = static_cast<VaultKeys::Action>(action);
    const qint64 bank = addFolder(QStringLiteral("Bank"));
    const qint64 savings = addItem(QStringLiteral("Savings"), bank);
    Screen s;
    s.select(bank, savings);
    // The keys work from anywhere on the page: here from the entry list.
    s.screen->itemArea().itemList().list()->setFocus();
    test::EventRecorder<Locked> locked;

    press(VaultKeys::keysOf(which));
    s.settle();

    QLineEdit* search = s.screen ? s.screen->itemArea().searchBox() : nullptr;
    switch (which) {
    case VaultKeys::Action::Search:
        QCOMPARE(focused(), search);
        // Escape in the search box clears it and with it the filter.
        QTest::keyClicks(search, QStringLiteral("Sav"));
        QCOMPARE(VaultViewState::instance().searchText(), QStringLiteral("Sav"));
        press(Qt::Key_Escape);
        QVERIFY(search->text().isEmpty());
        QVERIFY(VaultViewState::instance().searchText().isEmpty());
        break;
    case VaultKeys::Action::NewItem: {
        QCOMPARE(s.screen->itemArea().rightPane().currentRoute(), RightPane::NewRoute);
        QCOMPARE(VaultViewState::instance().selectedItemId(), -1);
        // The page is ready for typing: the keys go into its folder field.
        auto* page = qobject_cast<NewItemEditor*>(s.screen->itemArea().rightPane().stack().currentWidget());
        QVERIFY(page);
        QVERIFY(inside(focused(), page->folderField()));
        QTest::keyClicks(focused(), QStringLiteral("Ba"));
        QCOMPARE(page->folderField()->currentText(), QStringLiteral("Ba"));
        break;
    }
    case VaultKeys::Action::NewFolder: {
        const QList<OverlayDialog*> open = OverlayDialog::openDialogs(s.window.get());
        QCOMPARE(open.size(), 1);
        QVERIFY(qobject_cast<NewFolderDialog*>(open.first()));
        QVERIFY(inside(focused(), open.first()));
        break;
    }
    case VaultKeys::Action::Lock:
        QCOMPARE(locked.received().size(), 1u);
        QTRY_VERIFY(s.screen.isNull() || s.screen->isClosed());
        break;
    default:
        QFAIL("no such row");
    }
    if (which != VaultKeys::Action::Lock) {
        QVERIFY(locked.received().empty());
    }
}

void TestKeyboard::mainScreenKeysAreSilentBehindADialog()
{
    Screen s;
    CurrentUserDialog::open(s.screen);
    test::EventRecorder<Locked> locked;
    for (const VaultKeys::Action action : {VaultKeys::Action::Search, VaultKeys::Action::NewItem,
                                           VaultKeys::Action::NewFolder, VaultKeys::Action::Lock}) {
        press(VaultKeys::keysOf(action));
    }
    s.settle();
    QCOMPARE(OverlayDialog::openDialogs(s.window.get()).size(), 1);
    QVERIFY(qobject_cast<CurrentUserDialog*>(OverlayDialog::openDialogs(s.window.get()).first()));
    QCOMPARE(s.screen->itemArea().rightPane().currentRoute(), RightPane::EmptyRoute);
    QVERIFY(locked.received().empty());
    QVERIFY(!s.screen->isClosed());
}

void TestKeyboard::arrowsThroughFoldersAndEntries()
{
    const qint64 bank = addFolder(QStringLiteral("Bank"));
    const qint64 mail = addFolder(QStringLiteral("Mail"));
    addItem(QStringLiteral("first"), mail, QStringLiteral("a@example.com"));
    const qint64 second = addItem(QStringLiteral("second"), mail, QStringLiteral("b@example.com"));
    Screen s;
    FolderColumn& folders = s.screen->folderColumn();
    // The page opens with the keyboard on the folder list.
    QCOMPARE(focused(), folders.list());
    const auto selected = [] { return VaultViewState::instance().selectedFolderId().value_or(-100); };

    // Nothing selected: the trash tile is the highlighted one, so Down goes to "no folder".
    press(Qt::Key_Down);
    QCOMPARE(selected(), 0);
    press(Qt::Key_Down);
    QCOMPARE(selected(), bank);
    press(Qt::Key_Down);
    press(Qt::Key_Down); // past the end stays on the last
    QCOMPARE(selected(), mail);
    press(Qt::Key_Up);
    QCOMPARE(selected(), bank);
    press(Qt::Key_Home);
    QCOMPARE(selected(), -1);
    press(Qt::Key_End);
    QCOMPARE(selected(), mail);
    s.settle();

    // Enter goes on to the entries; Down and Enter open the second one.
    press(Qt::Key_Return);
    ItemListColumn& list = s.screen->itemArea().itemList();
    QCOMPARE(focused(), list.list());
    QCOMPARE(s.screen->itemArea().rightPane().currentRoute(), RightPane::EmptyRoute);
    QTRY_COMPARE(list.list()->currentIndex().row(), 0);
    press(Qt::Key_Down);
    QCOMPARE(list.list()->currentIndex().row(), 1);
    // Moving alone opens nothing.
    QCOMPARE(VaultViewState::instance().selectedItemId(), -1);
    press(Qt::Key_Return);
    QCOMPARE(s.screen->itemArea().rightPane().currentRoute(), RightPane::DetailRoute);
    QCOMPARE(VaultViewState::instance().selectedItemId(), second);

    // The menu key opens the entry's menu where the keyboard is.
    press(Qt::Key_Menu);
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    QApplication::activePopupWidget()->close();

    // And a real folder's menu from the folder list.
    folders.focusList();
    press(Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    QApplication::activePopupWidget()->close();
}

// The edit page inside the main screen, opened as the edit button opens it: Tab and Shift+Tab go
// through the form as it is drawn (icon row, folder, title, ...) and not out to the folder column.
void TestKeyboard::editorTabOrderInTheWindow()
{
    const qint64 bank = addFolder(QStringLiteral("Bank"));
    const qint64 savings = addItem(QStringLiteral("Savings"), bank);
    Screen s;
    s.select(bank, savings);
    s.settle();
    EventBus::instance().publish(EditItemRequested{savings});
    QTRY_VERIFY(qobject_cast<ItemEditor*>(s.screen->itemArea().rightPane().stack().currentWidget()));
    auto* page = qobject_cast<ItemEditor*>(s.screen->itemArea().rightPane().stack().currentWidget());
    QTRY_VERIFY(page->isReady());
    QVERIFY(inside(focused(), page->titleField()));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(inside(focused(), page->folderField()));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focused(), page->colourSwatch());
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focused(), page->iconField());
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    QVERIFY(inside(focused(), page->folderField()));
    press(Qt::Key_Tab);
    QVERIFY(inside(focused(), page->titleField()));
}

void TestKeyboard::aClosedEditorGivesTheKeyboardBackToTheEntries_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("a new entry cancelled") << QStringLiteral("cancel new");
    QTest::addRow("an edit saved") << QStringLiteral("save edit");
    // Closed by something else while the keyboard is elsewhere: it stays there.
    QTest::addRow("an edit closed by a change elsewhere") << QStringLiteral("closed elsewhere");
}

// Space on the editor's buttons, as a keyboard user presses them: the page goes, and the keyboard
// lands on the entry list (where the entry stays selected), not on the search box above.
void TestKeyboard::aClosedEditorGivesTheKeyboardBackToTheEntries()
{
    QFETCH(QString, how);
    const qint64 bank = addFolder(QStringLiteral("Bank"));
    const qint64 savings = addItem(QStringLiteral("Savings"), bank);
    Screen s;
    s.select(bank, savings);
    s.settle();
    RightPane& pane = s.screen->itemArea().rightPane();
    QListView* entries = s.screen->itemArea().itemList().list();
    QLineEdit* search = s.screen->itemArea().searchBox();
    if (how == QStringLiteral("cancel new")) {
        entries->setFocus();
        press(VaultKeys::keysOf(VaultKeys::Action::NewItem));
        auto* page = qobject_cast<NewItemEditor*>(pane.stack().currentWidget());
        QVERIFY(page);
        QVERIFY(inside(focused(), page));
        page->cancelButton()->setFocus();
        press(Qt::Key_Space);
        QCOMPARE(pane.currentRoute(), RightPane::EmptyRoute);
        QCOMPARE(focused(), entries);
        return;
    }
    EventBus::instance().publish(EditItemRequested{savings});
    QTRY_VERIFY(qobject_cast<ItemEditor*>(pane.stack().currentWidget()));
    auto* page = qobject_cast<ItemEditor*>(pane.stack().currentWidget());
    QTRY_VERIFY(page->isReady());
    if (how == QStringLiteral("save edit")) {
        page->saveButton()->setFocus();
        press(Qt::Key_Space);
        QTRY_COMPARE(pane.currentRoute(), RightPane::DetailRoute);
        // The done animation holds the keyboard while it plays, then gives it back.
        QTRY_VERIFY_WITH_TIMEOUT(OverlayDialog::openDialogs(s.window.get()).isEmpty(), 10000);
        QCOMPARE(focused(), entries);
        QCOMPARE(VaultViewState::instance().selectedItemId(), savings);
    } else {
        search->setFocus();
        EventBus::instance().publish(ItemStatusChanged{savings});
        QTRY_COMPARE(pane.currentRoute(), RightPane::EmptyRoute);
        QCOMPARE(focused(), search);
    }
}

KAVIRA_UI_TEST_MAIN(TestKeyboard)
#include "TestKeyboard.moc"
