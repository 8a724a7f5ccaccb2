// The whole window as a new user meets it, against the real kavira-service and a second client
// (kavira-cli in its own home folder, as on another machine): first page, create an account,
// activate it with the mailed code, sign in, create, rename, reorder and delete folders, receive
// entries the other client added, search them, lock, unlock and log out.
//
// With KAVIRA_TOUR_SHOTS=DIR every step is also saved as a picture in DIR (run it once per theme and
// language: KAVIRA_COLOR_SCHEME=light|dark, KAVIRA_TOUR_LANGUAGE=en_US|ja_JP|zh_CN).
#include "UiTestMain.h"
#include "account/ui/CurrentUserDialog.h"
#include "account/ui/FormField.h"
#include "account/ui/LogoutDialog.h"
#include "account/ui/SignInPage.h"
#include "account/ui/UserCreatedDialog.h"
#include "main/AppRoot.h"
#include "main/FirstRunPage.h"
#include "main/HomeShell.h"
#include "main/PageRoutes.h"
#include "screens/vault/DeleteFolderDialog.h"
#include "screens/vault/EditFolderDialog.h"
#include "screens/vault/FolderColumn.h"
#include "screens/vault/FolderMenus.h"
#include "screens/vault/FolderNameField.h"
#include "screens/vault/FolderTile.h"
#include "screens/vault/ItemArea.h"
#include "screens/vault/ItemListColumn.h"
#include "screens/vault/MainScreen.h"
#include "screens/vault/NewFolderDialog.h"
#include "screens/vault/VaultViewState.h"
#include "server/ServiceConfig.h"
#include "session/AppState.h"
#include "settings/ui/SettingsPage.h"
#include "shell/EventBus.h"
#include "shell/Events.h"
#include "shell/ui/OverlayDialog.h"
#include "shell/ui/PageStack.h"
#include "store/VaultDatabase.h"
#include "support/LiveService.h"
#include "support/TestEnvironment.h"
#include "sync/SyncEngine.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace kavira;
using Pane = SignInPage::Pane;

namespace {

// Selecting everything first makes the keys replace what the field holds: typing "Mail" over
// "mail" leaves "Mail", not "mailMail". An empty text sends no keys, so it would leave the old
// content in place.
void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Looks once and does not wait: nullptr when no dialog of this type is open at the moment. Where
// the dialog comes only after a reply, the caller has to poll.
template <typename Dialog> Dialog* openDialog(QWidget* window)
{
    for (OverlayDialog* dialog : OverlayDialog::openDialogs(window)) {
        if (auto* wanted = qobject_cast<Dialog*>(dialog)) {
            return wanted;
        }
    }
    return nullptr;
}

// In the order of the view state. A folder without a name still takes its place as an empty
// string, so positions in the result match positions in the folder list.
QStringList folderNames()
{
    QStringList names;
    for (const Folder& folder : VaultViewState::instance().folderList()) {
        names << folder.name.value_or(QString());
    }
    return names;
}

// Returns a copy of the first match, so its id stays usable after the list changes. A folder
// without a name matches nothing, not even an empty name.
std::optional<Folder> folderNamed(const QString& name)
{
    for (const Folder& folder : VaultViewState::instance().folderList()) {
        if (folder.name == name) {
            return folder;
        }
    }
    return std::nullopt;
}

// Read from the view state, not from the widgets, so it follows both the chosen folder and the
// search text.
QStringList listedTitles()
{
    QStringList titles;
    for (const VaultItem& item : VaultViewState::instance().itemList()) {
        titles << item.name.value_or(QString());
    }
    return titles;
}

} // namespace

class EndToEndTour : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // One slot for the whole tour, because each step builds on what the one before left: the
    // account, the folders, the chosen folder and the open page.
    void newUserFromFirstPageToLogOut();

private:
    void shot(const QString& name);
    // kavira-cli as another machine: its own home folder, the same service and account.
    int otherClient(const QStringList& arguments, QString* output = nullptr);

    test::LiveService m_service;
    // Shared by all calls of the other client, so that its sign-in still holds for the add-item
    // calls after it.
    QTemporaryDir m_otherHome;
    // Not owned: it points at the window that lives inside the tour's slot.
    AppRoot* m_root = nullptr;
    QString m_shotsDir;
    int m_shotNumber = 0;
    const QString m_email = QStringLiteral("tour.user@example.com");
    const QString m_password = QStringLiteral("Tour-master-42");
};

// The service has to run before its address and secret go into the configuration, and the routes
// have to be registered before the tour builds its window. A skip here keeps the tour from running
// at all.
void EndToEndTour::initTestCase()
{
    if (!test::LiveService::available()) {
        QSKIP("kavira-service is not part of this build");
    }
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    ServiceConfig::install(ServiceConfig::fromValues(m_service.baseUrl(), m_service.secret()));
    m_shotsDir = qEnvironmentVariable("KAVIRA_TOUR_SHOTS");
    const QString language = qEnvironmentVariable("KAVIRA_TOUR_LANGUAGE", QStringLiteral("en_US"));
    loadTexts(language);
    QFont font = QApplication::font();
    // Chinese and Japanese draw many shared characters differently, so each gets its own family:
    // zh_CN picks "Noto Sans CJK SC". Any language other than these two gets "Noto Sans", with
    // "DejaVu Sans" as the fallback in every case.
    font.setFamilies({language == QLatin1String("ja_JP")   ? QStringLiteral("Noto Sans CJK JP")
                      : language == QLatin1String("zh_CN") ? QStringLiteral("Noto Sans CJK SC")
                                                           : QStringLiteral("Noto Sans"),
                      QStringLiteral("DejaVu Sans")});
    // A size in pixels, not points, keeps the text the same height whatever resolution the screen
    // reports.
    font.setPixelSize(14);
    QApplication::setFont(font);
    PageRoutes::registerAll();
    SyncEngine::install();
}

void EndToEndTour::cleanupTestCase()
{
    ServiceConfig::uninstall();
    m_service.stop();
}

// Does nothing without a folder or a window, so an ordinary run also skips the waiting. With a
// folder, the wait runs the event loop, and timers and replies may move on during a shot.
void EndToEndTour::shot(const QString& name)
{
    if (m_shotsDir.isEmpty() || !m_root) {
        return;
    }
    QTest::qWait(150); // let layouts and pictures settle
    QDir().mkpath(m_shotsDir);
    // The number is padded to two digits so that the files sort in the order of the tour,
    // beginning with 01-first-page.png.
    m_root->grab().save(QStringLiteral("%1/%2-%3.png")
                            .arg(m_shotsDir)
                            .arg(++m_shotNumber, 2, 10, QLatin1Char('0'))
                            .arg(name));
}

// Returns the client's result, which the tour expects to be 0. In a build without the client it
// returns -1 and leaves the output untouched; the tour's own calls are compiled out under the same
// condition.
int EndToEndTour::otherClient(const QStringList& arguments, QString* output)
{
#ifdef KAVIRA_CLI_BINARY
    return m_service.runClient(QStringLiteral(KAVIRA_CLI_BINARY), m_otherHome.path(), m_password, arguments,
                               output, {{QStringLiteral("KAVIRA_ITEM_PASSWORD"), QStringLiteral("hunter2")}});
#else
    Q_UNUSED(arguments);
    Q_UNUSED(output);
    return -1;
#endif
}

void EndToEndTour::newUserFromFirstPageToLogOut()
{
    AppRoot root;
    m_root = &root;
    root.resize(1200, 800);
    root.show();
    PageStack& pages = root.home().pages();

    // First page: the start button leads to the sign-in page, for good.
    auto* first = qobject_cast<FirstRunPage*>(pages.top());
    QVERIFY(first);
    shot(QStringLiteral("first-page"));
    QTest::mouseClick(first->startButton(), Qt::LeftButton);
    // This pointer is used again after the lock and the log-out, so the tour relies on the page
    // staying alive beneath the main screen.
    auto* signIn = qobject_cast<SignInPage*>(pages.top());
    QVERIFY(signIn);
    // A single name shows that the first page was replaced; had the new page been pushed above it,
    // there would be two.
    QCOMPARE(pages.names(), QStringList{QStringLiteral("sign_in")});
    QCOMPARE(signIn->pane(), Pane::EmailPane);
    shot(QStringLiteral("email-pane"));

    // A new account.
    QTest::mouseClick(signIn->secondControl(), Qt::LeftButton);
    QCOMPARE(signIn->pane(), Pane::CreateAccountPane);
    typeInto(signIn->newEmailField()->lineEdit(), m_email);
    typeInto(signIn->newPasswordField()->lineEdit(), m_password);
    typeInto(signIn->repeatPasswordField()->lineEdit(), m_password);
    typeInto(signIn->hintField()->lineEdit(), QStringLiteral("the tour one"));
    shot(QStringLiteral("create-account-pane"));
    // The main button acts for the pane on view: here it creates the account, later it leads from
    // the email to the password and then sends the activation code.
    QTest::mouseClick(signIn->mainButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(openDialog<UserCreatedDialog>(&root), 15000);
    QCOMPARE(signIn->pane(), Pane::EmailPane);
    // The address is carried over, which is why the sign-in below presses the button without
    // typing it.
    QCOMPARE(signIn->emailField()->lineEdit()->text(), m_email);
    shot(QStringLiteral("user-created-dialog"));
    QTest::mouseClick(openDialog<UserCreatedDialog>(&root)->closeButton(), Qt::LeftButton);

    // Sign in: not activated yet, so the code from the mail.
    QTest::mouseClick(signIn->mainButton(), Qt::LeftButton);
    QCOMPARE(signIn->pane(), Pane::PasswordPane);
    typeInto(signIn->passwordField()->lineEdit(), m_password);
    shot(QStringLiteral("password-pane"));
    QTest::keyClick(signIn->passwordField()->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(signIn->pane(), Pane::ActivationPane, 15000);
    // Asked for only now, because the service has a code for this address only once the account
    // exists.
    const QString code = m_service.activationCode(m_email);
    QVERIFY(!code.isEmpty());
    typeInto(signIn->codeField()->lineEdit(), code);
    shot(QStringLiteral("activation-pane"));
    QTest::mouseClick(signIn->mainButton(), Qt::LeftButton);
    // Activation leads straight to the main screen; the password typed before it is not asked for
    // again.
    QTRY_COMPARE_WITH_TIMEOUT(pages.currentName(), QStringLiteral("main_screen"), 15000);
    auto* main = qobject_cast<MainScreen*>(pages.top());
    QVERIFY(main);
    QCOMPARE(main->userButton()->text(), m_email);
    // Lets the pass that follows the sign-in end before the folder steps make changes of their
    // own.
    QTRY_VERIFY_WITH_TIMEOUT(SyncEngine::instance().isIdle(), 15000);
    shot(QStringLiteral("main-screen-empty"));

    // Folders: create two, rename one, move one, delete one.
    FolderColumn& folders = main->folderColumn();
    for (const QString& name : {QStringLiteral("Work"), QStringLiteral("Home")}) {
        QTest::mouseClick(folders.newFolderButton(), Qt::LeftButton);
        auto* dialog = openDialog<NewFolderDialog>(&root);
        QVERIFY(dialog);
        typeInto(dialog->nameField()->lineEdit(), name);
        if (name == QLatin1String("Work")) {
            shot(QStringLiteral("new-folder-dialog"));
        }
        QTest::mouseClick(dialog->firstButton(), Qt::LeftButton);
        // Two waits in this order: the second reads the id through the folder's optional, which is
        // only valid once the first has seen the folder in the list.
        QTRY_VERIFY_WITH_TIMEOUT(folderNamed(name).has_value(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(VaultViewState::instance().selectedFolderId(), folderNamed(name)->id,
                                  10000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(OverlayDialog::openDialogs(&root).size(), 0, 5000); // the done animation ended
    // The list starts with two folders the tour did not create, so its own begin at index 2, in
    // the order they were made.
    QCOMPARE(folderNames().mid(2), (QStringList{QStringLiteral("Work"), QStringLiteral("Home")}));
    shot(QStringLiteral("two-folders"));

    EditFolderDialog* edit = EditFolderDialog::open(main, *folderNamed(QStringLiteral("Work"))->id);
    // The dialog gets its folder after it opens, so the fields are typed into only once it is
    // there.
    QTRY_VERIFY_WITH_TIMEOUT(edit->folder().has_value(), 5000);
    typeInto(edit->nameField()->lineEdit(), QStringLiteral("Office"));
    typeInto(edit->iconField(), QStringLiteral("O"));
    shot(QStringLiteral("edit-folder-dialog"));
    QTest::mouseClick(edit->firstButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(folderNamed(QStringLiteral("Office")).has_value(), 10000);

    // Calls the menu's handler directly with the action's key. The order goes from Office, Home to
    // Home, Office, so Office moves down one place.
    FolderMenus::handle(QStringLiteral("4"), *folderNamed(QStringLiteral("Office")), main);
    QTRY_COMPARE_WITH_TIMEOUT(folderNames().mid(2),
                              (QStringList{QStringLiteral("Home"), QStringLiteral("Office")}), 10000);
    folders.tileOf(*folderNamed(QStringLiteral("Office"))->id)->openPopupMenu();
    shot(QStringLiteral("folder-popup-menu"));
    // Escape closes the menu without choosing an action, so the folders stay as they are for the
    // next step.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);

    DeleteFolderDialog* remove = DeleteFolderDialog::open(main, *folderNamed(QStringLiteral("Home"))->id);
    // A click on a disabled button is ignored, so the test has to wait until the dialog allows the
    // deletion.
    QTRY_VERIFY_WITH_TIMEOUT(remove->firstButton()->isEnabled(), 5000);
    shot(QStringLiteral("delete-folder-dialog"));
    QTest::mouseClick(remove->firstButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!folderNamed(QStringLiteral("Home")).has_value(), 10000);
    // The other client starts only when no pass is running here, so that its changes do not mix
    // with the folder changes above.
    QTRY_VERIFY_WITH_TIMEOUT(SyncEngine::instance().isIdle(), 15000);

    // Another client adds entries; the sync button brings them in.
#ifdef KAVIRA_CLI_BINARY
    QCOMPARE(otherClient({QStringLiteral("sign-in"), m_email}), 0);
    // The titles are chosen to show that the search minds upper and lower case: "mail" finds only
    // "gmail account", "Mail" finds only "Mail server", and "bank" matches neither.
    for (const QString& title :
         {QStringLiteral("gmail account"), QStringLiteral("Mail server"), QStringLiteral("bank")}) {
        QCOMPARE(
            otherClient({QStringLiteral("add-item"), QStringLiteral("--folder"), QStringLiteral("0"),
                         QStringLiteral("--title"), title, QStringLiteral("--login"), QStringLiteral("me")}),
            0);
    }
    QTest::mouseClick(main->syncButton(), Qt::LeftButton);
    // Right after the click the engine may still be idle, and the wait below would then pass
    // before the work began. The second condition covers a pass so quick that its entries are
    // already listed.
    QTRY_VERIFY_WITH_TIMEOUT(!SyncEngine::instance().isIdle() || listedTitles().size() == 3, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(SyncEngine::instance().isIdle(), 30000);
    folders.tap(0);
    QTRY_COMPARE_WITH_TIMEOUT(listedTitles().size(), 3, 10000);
    shot(QStringLiteral("entries-from-other-client"));

    ItemArea& items = main->itemArea();
    typeInto(items.searchBox(), QStringLiteral("mail"));
    QTRY_COMPARE_WITH_TIMEOUT(listedTitles(), QStringList{QStringLiteral("gmail account")}, 10000);
    shot(QStringLiteral("search-mail"));
    typeInto(items.searchBox(), QStringLiteral("Mail"));
    QTRY_COMPARE_WITH_TIMEOUT(listedTitles(), QStringList{QStringLiteral("Mail server")}, 10000);
    // Cleared directly, because typing an empty text would send no keys and keep the search.
    items.searchBox()->clear();
    QTRY_COMPARE_WITH_TIMEOUT(listedTitles().size(), 3, 10000);
#endif

    // The settings button opens its page above the vault screen; back returns.
    QTest::mouseClick(main->settingsButton(), Qt::LeftButton);
    // Compared without waiting: the page has to change within the click itself, and again on the
    // way back.
    QCOMPARE(pages.currentName(), QStringLiteral("setting"));
    shot(QStringLiteral("settings-page"));
    auto* settings = qobject_cast<SettingsPage*>(pages.top());
    QVERIFY(settings);
    QTest::mouseClick(settings->backButton(), Qt::LeftButton);
    QCOMPARE(pages.currentName(), QStringLiteral("main_screen"));

    // Lock and unlock.
    QTest::mouseClick(main->userButton(), Qt::LeftButton);
    auto* user = openDialog<CurrentUserDialog>(&root);
    QVERIFY(user);
    shot(QStringLiteral("current-user-dialog"));
    QTest::mouseClick(user->lockButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(signIn->pane(), Pane::LockPane, 10000);
    QTRY_COMPARE(pages.currentName(), QStringLiteral("sign_in"));
    QVERIFY(!AppState::instance().currentUser());
    shot(QStringLiteral("lock-pane"));
    typeInto(signIn->passwordField()->lineEdit(), m_password);
    QTest::keyClick(signIn->passwordField()->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(pages.currentName(), QStringLiteral("main_screen"), 15000);
    // Fetched anew, because the lock left the main screen and the pointer from before it may no
    // longer be valid.
    main = qobject_cast<MainScreen*>(pages.top());
    // The folder chosen before the lock is still chosen and listed at once.
    QCOMPARE(VaultViewState::instance().selectedFolderId(), std::optional<qint64>(0));
    QTRY_VERIFY_WITH_TIMEOUT(SyncEngine::instance().isIdle(), 30000);
    shot(QStringLiteral("unlocked"));

    // Log out: the local vault goes.
    const QString vaultFile = VaultDatabase::databaseFilePath(m_email);
    // Checked before the log-out, since otherwise the file's absence afterwards would prove
    // nothing.
    QVERIFY(QFile::exists(vaultFile));
    QTest::mouseClick(main->userButton(), Qt::LeftButton);
    QTest::mouseClick(openDialog<CurrentUserDialog>(&root)->logoutButton(), Qt::LeftButton);
    auto* logout = openDialog<LogoutDialog>(&root);
    QVERIFY(logout);
    shot(QStringLiteral("logout-dialog"));
    QTest::mouseClick(logout->logoutButton(), Qt::LeftButton);
    // The email pane tells a log-out from a lock, which ends on the lock pane. The file is polled
    // for separately, as it may go later than the page changes.
    QTRY_COMPARE_WITH_TIMEOUT(signIn->pane(), Pane::EmailPane, 10000);
    QTRY_COMPARE(pages.currentName(), QStringLiteral("sign_in"));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(vaultFile), 10000);
    shot(QStringLiteral("logged-out"));
    // The window is destroyed when this function returns, so the pointer must not outlast it.
    m_root = nullptr;
}

KAVIRA_UI_TEST_MAIN(EndToEndTour)
#include "EndToEndTour.moc"
