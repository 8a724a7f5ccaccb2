// The current-user, logout and user-created dialogs: their buttons and what each one sets off,
// closing by a click beside them, and logging out from the lock pane of the sign-in page.
#include "UiTestMain.h"
#include "account/ui/CurrentUserDialog.h"
#include "account/ui/FormField.h"
#include "account/ui/LogoutDialog.h"
#include "account/ui/SignInPage.h"
#include "account/ui/UserCreatedDialog.h"
#include "main/AppRoot.h"
#include "main/HomeShell.h"
#include "session/AppState.h"
#include "session/SignedInUser.h"
#include "shell/EventBus.h"
#include "shell/Events.h"
#include "shell/LocaleKeys.h"
#include "shell/Preferences.h"
#include "shell/TextTable.h"
#include "shell/ui/OverlayDialog.h"
#include "shell/ui/PageStack.h"
#include "store/FolderRepository.h"
#include "store/VaultDatabase.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace kavira;

namespace {

// Counts the events of one type delivered since it was made.
template <class E> class EventCount
{
public:
    // The handler captures this, so the counter has to stay at one address; the QObject member
    // already rules out copying and moving it.
    EventCount()
        : m_subscription(EventBus::instance().subscribe<E>(&m_receiver, [this](const E&) { ++m_count; }))
    {}
    int count() const { return m_count; }

private:
    // Declaration order matters here: the receiver and the zeroed count exist before the
    // subscription that uses them, and on destruction the subscription goes first, while both are
    // still alive.
    QObject m_receiver;
    int m_count = 0;
    Subscription m_subscription;
};

// Delivers queued events, then the deletions they asked for.
// The wrapped message gets the height of all its lines.
bool showsWholeText(const QLabel* label)
{
    // heightForWidth gives the height the text needs when wrapped at the label's present width, so
    // a label cut short by its layout fails. Sizes are settled only after layout, so callers run
    // processEvents first.
    return label->height() >= label->heightForWidth(label->width());
}

// Without a running event loop, processEvents does not carry out deleteLater, so deferred
// deletions are sent explicitly at the end. The second pass gives a turn to work that the first
// one queued.
void processEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Expected texts come from the loaded text table instead of literals, so a reworded translation
// does not break the tests.
QString keyText(const char* key)
{
    return translate(QString::fromLatin1(key));
}

// A remembered user with a vault file and an attachment folder, as a lock leaves them.
struct RememberedUser
{
    // Writes to disk and to the preferences at once. Nothing is undone on destruction: cleanup()
    // forgets the name, but the files stay unless a log-out removes them.
    explicit RememberedUser(const QString& name) : name(name)
    {
        Preferences::instance().setLastUserName(name);
        vaultPath = VaultDatabase::databaseFilePath(name);
        // QFile::open does not create missing directories, so the parent path is made first.
        QDir().mkpath(QFileInfo(vaultPath).path());
        QFile vault(vaultPath);
        // Opened but never written, so the vault is a file of zero bytes. That is enough for
        // existence checks and serves as the unreadable vault in logoutFromTheLockPane.
        vault.open(QIODevice::WriteOnly);
        folder = SignedInUser::directory();
        QFile attachment(folder + QStringLiteral("/0F3A_i.l"));
        attachment.open(QIODevice::WriteOnly);
        attachment.write("picture");
    }
    QString name;
    QString vaultPath;
    QString folder;
};

// Clicks the dim layer beside the card.
void clickBeside(OverlayDialog* dialog)
{
    // The point is in the dialog's own coordinates, close to its top left corner, so the card must
    // not reach that far.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(8, 8));
}

} // namespace

// Qt Test runs the private slots: init and cleanup surround every data row, and a slot ending in
// _data fills the table for the test of the same name. The lock pane test builds its own AppRoot;
// the others open their dialogs over m_window.
class TestUserDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void currentUserButtons_data();
    void currentUserButtons();
    void clickBesideCloses_data();
    void clickBesideCloses();
    void logoutCancelKeepsEverything();
    void logoutFromTheLockPane_data();
    void logoutFromTheLockPane();
    void userCreatedDialog_data();
    void userCreatedDialog();

private:
    std::unique_ptr<QWidget> m_window;
};

// The window is shown at a fixed size so that geometry checks and mouse clicks work on a real
// layout. The mixed-case address lets a test notice if a dialog changes its spelling.
void TestUserDialogs::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(1200, 800);
    m_window->show();
    AppState::instance().setCurrentUser(
        CurrentUser(QStringLiteral("Ann@Example.com"), QStringLiteral("pw"), {}));
}

// The window goes first, so its widgets are no longer there to react when the session is reset.
// The last call drains what is still queued, which keeps it out of the next row's counters.
void TestUserDialogs::cleanup()
{
    m_window.reset();
    Preferences::instance().removeLastUserName();
    AppState::instance().reset();
    processEvents();
}

// The locked column is the expected number of Locked events. The logout row expects 0 of them, one
// open dialog and a user still signed in, because that button only leads to the confirming dialog.
void TestUserDialogs::currentUserButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("locked");
    QTest::addColumn<bool>("logoutDialogOpens");
    QTest::addColumn<bool>("stillSignedIn");

    QTest::newRow("lock_user") << "lock" << 1 << false << false;
    QTest::newRow("logout") << "logout" << 0 << true << true;
    QTest::newRow("close") << "close" << 0 << false << true;
}

void TestUserDialogs::currentUserButtons()
{
    QFETCH(QString, button);
    QFETCH(int, locked);
    QFETCH(bool, logoutDialogOpens);
    QFETCH(bool, stillSignedIn);

    // Both counters start before the dialog opens, so nothing it posts is missed.
    EventCount<Locked> lockedEvents;
    EventCount<LoggedOut> loggedOutEvents;
    CurrentUserDialog* dialog = CurrentUserDialog::open(m_window.get());
    processEvents();
    QVERIFY(dialog->isDismissible());
    QCOMPARE(dialog->messageLabel()->text(),
             fillPlaceholder(keyText("current_user"), QStringLiteral("Ann@Example.com")));
    QVERIFY(dialog->messageLabel()->text().contains(QStringLiteral("Ann@Example.com")));
    QVERIFY(showsWholeText(dialog->messageLabel()));

    // Order: lock_user, logout, then close set apart at the end.
    QPushButton* lock = dialog->lockButton();
    QPushButton* logout = dialog->logoutButton();
    QPushButton* close = dialog->closeButton();
    QCOMPARE(lock->text(), keyText("lock_user"));
    QCOMPARE(logout->text(), keyText("logout"));
    QCOMPARE(close->text(), keyText("close"));
    QVERIFY(lock->x() < logout->x() && logout->x() < close->x());
    // Compares the two gaps between neighbours. With lock at 0 to 99, logout at 108 to 207 and
    // close at 300, they are 300 - 207 = 93 and 108 - 99 = 9, so close counts as set apart.
    QVERIFY(close->x() - logout->geometry().right() > logout->x() - lock->geometry().right());

    // Becomes null once the dialog is destroyed. After the click the raw pointer is only compared
    // as an address, not dereferenced.
    QPointer<OverlayDialog> watched = dialog;
    QPushButton* pressed = button == QLatin1String("lock")     ? lock
                           : button == QLatin1String("logout") ? logout
                                                               : close;
    QTest::mouseClick(pressed, Qt::LeftButton);
    // The dialog is gone before anyone hears of the lock.
    QVERIFY(!OverlayDialog::openDialogs(m_window.get()).contains(dialog));
    // Holds for the lock button too: its event is delivered only when events are processed, so
    // that row goes from 0 here to 1 below.
    QCOMPARE(lockedEvents.count(), 0);
    processEvents();
    QVERIFY(watched.isNull());
    QCOMPARE(lockedEvents.count(), locked);
    QCOMPARE(loggedOutEvents.count(), 0);
    QCOMPARE(AppState::instance().currentUser().has_value(), stillSignedIn);

    const QList<OverlayDialog*> open = OverlayDialog::openDialogs(m_window.get());
    // A mismatch makes QCOMPARE leave the function, so first() below is not reached with an empty
    // list.
    QCOMPARE(open.size(), logoutDialogOpens ? 1 : 0);
    if (logoutDialogOpens) {
        QVERIFY(qobject_cast<LogoutDialog*>(open.first()));
    }
}

void TestUserDialogs::clickBesideCloses_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("closes");
    QTest::newRow("current user") << "current" << true;
    QTest::newRow("logout") << "logout" << false;
    QTest::newRow("user created") << "created" << true;
}

// Tries the click and then Escape on the same dialog. One dialog left in the logout row proves
// that neither closes it.
void TestUserDialogs::clickBesideCloses()
{
    QFETCH(QString, dialog);
    QFETCH(bool, closes);

    OverlayDialog* opened = nullptr;
    if (dialog == QLatin1String("current")) {
        opened = CurrentUserDialog::open(m_window.get());
    } else if (dialog == QLatin1String("logout")) {
        opened = LogoutDialog::open(m_window.get());
    } else {
        opened = UserCreatedDialog::open(m_window.get(), QStringLiteral("new@example.com"));
    }
    EventCount<LoggedOut> loggedOut;
    clickBeside(opened);
    // Relies on a closed dialog staying alive until deferred deletions run, so events must not be
    // processed between the click and this key press.
    QTest::keyClick(opened, Qt::Key_Escape);
    QCOMPARE(OverlayDialog::openDialogs(m_window.get()).size(), closes ? 0 : 1);
    processEvents();
    QCOMPARE(loggedOut.count(), 0);
    QVERIFY(AppState::instance().currentUser().has_value());
}

void TestUserDialogs::logoutCancelKeepsEverything()
{
    RememberedUser user(QStringLiteral("Ann@Example.com"));
    EventCount<LoggedOut> loggedOut;
    LogoutDialog* dialog = LogoutDialog::open(m_window.get());
    QVERIFY(!dialog->isDismissible());
    QCOMPARE(dialog->titleLabel()->text(), keyText("logout"));
    // A leftover {0} would mean the message was shown without its value filled in.
    QVERIFY(!dialog->messageLabel()->text().contains(QStringLiteral("{0}")));
    processEvents();
    QVERIFY(showsWholeText(dialog->messageLabel()));
    QCOMPARE(dialog->logoutButton()->text(), keyText("logout"));
    QCOMPARE(dialog->cancelButton()->text(), keyText("cancel"));

    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QVERIFY(OverlayDialog::openDialogs(m_window.get()).isEmpty());
    processEvents();
    QCOMPARE(loggedOut.count(), 0);
    QVERIFY(QFile::exists(user.vaultPath));
    QVERIFY(QDir(user.folder).exists());
    // QCOMPARE wants the same type on both sides, hence the name wrapped in an optional.
    QCOMPARE(Preferences::instance().lastUserName(), std::optional<QString>(user.name));
    QVERIFY(AppState::instance().currentUser().has_value());
}

void TestUserDialogs::logoutFromTheLockPane_data()
{
    QTest::addColumn<int>("unsentFolders");
    QTest::newRow("a vault file that holds nothing readable") << 0;
    QTest::newRow("a vault with two folders never sent") << 2;
}

void TestUserDialogs::logoutFromTheLockPane()
{
    QFETCH(int, unsentFolders);
    // init() signed a user in, but the lock pane is for a user who is remembered and not signed
    // in.
    AppState::instance().reset();
    RememberedUser user(QStringLiteral("Locked.User@Example.com"));
    // Replaces the empty file with a vault holding that many folders; the second row gets Folder 0
    // and Folder 1.
    if (unsentFolders > 0) {
        // A real vault: made while the user was signed in, then locked before any pass.
        QFile::remove(user.vaultPath);
        AppState::instance().setCurrentUser(CurrentUser(user.name, QStringLiteral("pw"), QString()));
        for (int i = 0; i < unsentFolders; ++i) {
            test::await(FolderRepository::createFolder(QStringLiteral("Folder %1").arg(i)));
        }
        // The vault is closed while its user is still set; only then is the session reset.
        test::await(VaultDatabase::instance().closeVault());
        AppState::instance().reset();
    }
    // The route has to be registered before replaceWithRoute asks for it by name.
    HomeShell::registerRoute(QStringLiteral("sign_in"),
                             [](Navigator& navigator) { return new SignInPage(&navigator); });
    AppRoot root;
    root.resize(1200, 800);
    root.home().replaceWithRoute(QStringLiteral("sign_in"));
    root.show();
    auto* page = qobject_cast<SignInPage*>(root.home().pages().top());
    QVERIFY(page);
    QTRY_COMPARE(page->pane(), SignInPage::Pane::LockPane);

    EventCount<LoggedOut> loggedOut;
    QTest::mouseClick(page->secondControl(), Qt::LeftButton);
    const QList<OverlayDialog*> open = OverlayDialog::openDialogs(&root);
    QCOMPARE(open.size(), 1);
    auto* dialog = qobject_cast<LogoutDialog*>(open.first());
    QVERIFY(dialog);
    clickBeside(dialog);
    QCOMPARE(OverlayDialog::openDialogs(&root).size(), 1);

    // With nothing known to be unsent, this one press logs out. With two unsent folders it only
    // reaches the warning, and a second press of the same button confirms.
    QTest::mouseClick(dialog->logoutButton(), Qt::LeftButton);
    if (unsentFolders > 0) {
        // Locked, no pass can run: the dialog says what would be lost and waits.
        QTRY_COMPARE(dialog->stage(), LogoutDialog::Stage::Warning);
        QCOMPARE(dialog->messageLabel()->text(),
                 fillPlaceholder(translate(LocaleKey::LogoutUnsent), QString::number(unsentFolders)));
        QVERIFY(QFile::exists(user.vaultPath));
        QCOMPARE(loggedOut.count(), 0);
        QTest::mouseClick(dialog->logoutButton(), Qt::LeftButton);
    }
    // The effects of logging out may arrive at different moments, so each is polled for separately
    // and no order among them is required.
    QTRY_VERIFY(OverlayDialog::openDialogs(&root).isEmpty());
    QTRY_COMPARE(page->pane(), SignInPage::Pane::EmailPane);
    QVERIFY(page->emailField()->text().isEmpty());
    QTRY_VERIFY(!QFile::exists(user.vaultPath));
    QTRY_VERIFY(!QDir(user.folder).exists());
    QTRY_VERIFY(!Preferences::instance().lastUserName().has_value());
    // Posted once, by the log-out itself.
    processEvents();
    // Counted after one more round of events, so a second LoggedOut still in the queue would show
    // up as 2.
    QCOMPARE(loggedOut.count(), 1);
}

void TestUserDialogs::userCreatedDialog_data()
{
    QTest::addColumn<bool>("byTitleButton");
    QTest::newRow("close button") << false;
    QTest::newRow("title close button") << true;
}

void TestUserDialogs::userCreatedDialog()
{
    QFETCH(bool, byTitleButton);

    UserCreatedDialog* dialog =
        UserCreatedDialog::open(m_window.get(), QStringLiteral("New.User@Example.org"));
    processEvents();
    QVERIFY(dialog->isDismissible());
    QCOMPARE(dialog->titleLabel()->text(), keyText("user_created_title"));
    QCOMPARE(dialog->messageLabel()->text(),
             fillPlaceholder(keyText("user_created_info"), QStringLiteral("New.User@Example.org")));
    QVERIFY(dialog->messageLabel()->text().contains(QStringLiteral("New.User@Example.org")));
    QVERIFY(showsWholeText(dialog->messageLabel()));
    QCOMPARE(dialog->closeButton()->text(), keyText("close"));
    QCOMPARE(dialog->titleCloseButton()->toolTip(), keyText("close"));
    // The small close button sits at the right end of the title row.
    QVERIFY(dialog->titleCloseButton()->x() > dialog->titleLabel()->geometry().right());

    // Both branches of the conditional need one common type, which the casts to QAbstractButton
    // provide.
    QTest::mouseClick(byTitleButton ? static_cast<QAbstractButton*>(dialog->titleCloseButton())
                                    : static_cast<QAbstractButton*>(dialog->closeButton()),
                      Qt::LeftButton);
    // Checked without processing events: the dialog must leave the list during the click itself.
    QVERIFY(OverlayDialog::openDialogs(m_window.get()).isEmpty());
    // Only closed: whoever was signed in still is.
    QVERIFY(AppState::instance().currentUser().has_value());
}

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it.
KAVIRA_UI_TEST_MAIN(TestUserDialogs)
#include "TestUserDialogs.moc"
