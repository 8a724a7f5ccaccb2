// The sign-in page against the real kavira-service: create an account, activate it with the code
// from the service's outbox, sign in, lock, unlock, a wrong password, log out.
#include "UiTestMain.h"
#include "account/ui/CurrentUserDialog.h"
#include "account/ui/FormField.h"
#include "account/ui/LogoutDialog.h"
#include "account/ui/SignInPage.h"
#include "account/ui/UserCreatedDialog.h"
#include "main/AppRoot.h"
#include "main/HomeShell.h"
#include "server/ServiceConfig.h"
#include "session/AppState.h"
#include "shell/EventBus.h"
#include "shell/Events.h"
#include "shell/Preferences.h"
#include "shell/TextTable.h"
#include "shell/ui/OverlayDialog.h"
#include "shell/ui/PageStack.h"
#include "shell/ui/ToastLayer.h"
#include "store/VaultDatabase.h"
#include "support/LiveService.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace kavira;
using Pane = SignInPage::Pane;

namespace {

// Stands in for the main screen: like the real one it closes itself when the vault is locked or
// the user logs out.
class MainScreenDouble : public QWidget
{
public:
    // Builds the page with a label to show and two subscriptions that end it. Both handlers call
    // the private close() below, which hides QWidget::close(), so the page leaves the stack
    // instead of merely being hidden.
    MainScreenDouble()
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("main screen test double"), this));
        m_locked = EventBus::instance().subscribe<Locked>(this, [this](const Locked&) { close(); });
        m_loggedOut = EventBus::instance().subscribe<LoggedOut>(this, [this](const LoggedOut&) { close(); });
    }

private:
    void close()
    {
        // Outside a page stack there is nothing to leave, so the call does nothing then.
        if (PageStack* stack = PageStack::of(this)) {
            stack->removePage(this);
        }
    }
    // The handles are members, not locals of the constructor, so that they last as long as the
    // page does.
    Subscription m_locked;
    Subscription m_loggedOut;
};

// Sends real key events, so the field's own input handling runs. Selecting everything first makes
// the typed text replace what the field held; an empty text would send no keys and leave the old
// contents in place.
void typeInto(FormField* field, const QString& text)
{
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
}

// A press and release at the button's centre, delivered as mouse events instead of a direct call
// to click().
void click(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// One long scenario in a single test function, because each step starts from the state the step
// before it left: the account, the vault file and the page on show.
class LiveSignInTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void fromNewAccountToLogOut();

private:
    test::LiveService m_service;
};

// Prepares what the scenario needs, in order: the service running, the client configured for it,
// and the two routes the pages are opened by. A skip or failure here keeps the scenario from
// running.
void LiveSignInTest::initTestCase()
{
    if (!test::LiveService::available()) {
        QSKIP("kavira-service is not part of this build");
    }
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    // Follows start(), since the address and the secret are asked of the started service.
    ServiceConfig::install(ServiceConfig::fromValues(m_service.baseUrl(), m_service.secret()));
    // The names given here are also what pages.currentName() returns, so the checks below compare
    // with the same two strings.
    HomeShell::registerRoute(QStringLiteral("sign_in"),
                             [](Navigator& navigator) { return new SignInPage(&navigator); });
    HomeShell::registerRoute(QStringLiteral("main_screen"), [](Navigator&) { return new MainScreenDouble; });
}

// Takes the configuration away before stopping the service it points to, the reverse of
// initTestCase().
void LiveSignInTest::cleanupTestCase()
{
    ServiceConfig::uninstall();
    m_service.stop();
}

void LiveSignInTest::fromNewAccountToLogOut()
{
    // The mixed case matters: the e-mail field and the subtitle of the lock pane are later
    // compared with exactly this spelling.
    const QString email = QStringLiteral("Live.User@Example.com");
    const QString password = QStringLiteral("correct horse battery");
    AppRoot root;
    root.resize(1200, 800);
    root.home().replaceWithRoute(QStringLiteral("sign_in"));
    root.show();
    PageStack& pages = root.home().pages();
    // This one pointer serves the whole test, also while the main screen is on top, so the sign-in
    // page has to stay alive in the stack beneath it and be the same object after each lock.
    auto* page = qobject_cast<SignInPage*>(pages.top());
    QVERIFY(page);
    QCOMPARE(page->pane(), Pane::EmailPane);

    // Create the account.
    click(page->secondControl());
    // Compared without waiting: changing to this pane needs no answer from the service, unlike the
    // steps below that wait up to 15 seconds.
    QCOMPARE(page->pane(), Pane::CreateAccountPane);
    typeInto(page->newEmailField(), email);
    typeInto(page->newPasswordField(), password);
    typeInto(page->repeatPasswordField(), password);
    typeInto(page->hintField(), QStringLiteral("a horse"));
    click(page->mainButton());
    QTRY_COMPARE_WITH_TIMEOUT(page->pane(), Pane::EmailPane, 15000);
    // The new address is carried over to the sign-in pane, so the next step can go on without
    // typing it again.
    QCOMPARE(page->emailField()->text(), email);
    QCOMPARE(root.toasts().visibleMessage(), translate(QStringLiteral("user_created")));
    // Exactly one dialog may be open, which also makes first() valid. It is closed below, so that
    // the same count holds again at the log-out step.
    QList<OverlayDialog*> dialogs = OverlayDialog::openDialogs(&root);
    QCOMPARE(dialogs.size(), 1);
    auto* created = qobject_cast<UserCreatedDialog*>(dialogs.first());
    QVERIFY(created);
    click(created->closeButton());

    // The first sign-in asks for the activation code; the code comes from the outbox.
    click(page->mainButton());
    QCOMPARE(page->pane(), Pane::PasswordPane);
    typeInto(page->passwordField(), password);
    click(page->mainButton());
    QTRY_COMPARE_WITH_TIMEOUT(page->pane(), Pane::ActivationPane, 15000);
    // The right password alone must not open the main screen while the account is still inactive.
    QCOMPARE(pages.currentName(), QStringLiteral("sign_in"));
    // Looked up by the address only after the activation pane has appeared. An empty result means
    // no mail was found, and the check names that cause before an empty code could be typed.
    const QString code = m_service.activationCode(email);
    QVERIFY2(!code.isEmpty(), "no activation mail in the outbox");
    typeInto(page->codeField(), code);
    click(page->mainButton());
    QTRY_COMPARE_WITH_TIMEOUT(pages.currentName(), QStringLiteral("main_screen"), 15000);
    // The password must not linger in the page that stays underneath the main screen.
    QVERIFY(page->passwordField()->text().isEmpty());
    // Worked out from the address now and kept, because the check after log-out needs the same
    // path when there is no current user any more.
    const QString vaultPath = VaultDatabase::databaseFilePath(email);
    QVERIFY(QFile::exists(vaultPath));

    // Lock from the current-user dialog, unlock with the password.
    CurrentUserDialog* userDialog = CurrentUserDialog::open(pages.top());
    click(userDialog->lockButton());
    // Locking has two effects, the pane of the sign-in page changing and the main screen closing.
    // Each is waited for by itself, so the test doesn't depend on which comes first.
    QTRY_COMPARE(page->pane(), Pane::LockPane);
    QTRY_COMPARE(pages.currentName(), QStringLiteral("sign_in"));
    QCOMPARE(page->subtitleLabel()->text(), email);
    typeInto(page->passwordField(), password);
    // Unlocks with Return in the field, while the other sign-ins use the main button, so both ways
    // are covered.
    QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(pages.currentName(), QStringLiteral("main_screen"), 15000);

    // A wrong password is refused with an error toast and opens nothing.
    userDialog = CurrentUserDialog::open(pages.top());
    click(userDialog->lockButton());
    QTRY_COMPARE(pages.currentName(), QStringLiteral("sign_in"));
    typeInto(page->passwordField(), QStringLiteral("wrong horse"));
    click(page->mainButton());
    // The kind is part of the condition, so a toast of another kind can't end the wait early. The
    // wording isn't fixed; the next check asks only that there is some.
    QTRY_VERIFY_WITH_TIMEOUT(
        root.toasts().hasToast() && root.toasts().visibleKind() == ToastLayer::Kind::Error, 15000);
    QVERIFY(!root.toasts().visibleMessage().isEmpty());
    QCOMPARE(pages.currentName(), QStringLiteral("sign_in"));
    // The page stays on the lock pane, so the right password can be tried at once; typeInto()
    // replaces whatever the failed attempt left in the field.
    QCOMPARE(page->pane(), Pane::LockPane);

    // Unlock, then log out from the main screen: the e-mail pane, and the local vault is gone.
    typeInto(page->passwordField(), password);
    click(page->mainButton());
    QTRY_COMPARE_WITH_TIMEOUT(pages.currentName(), QStringLiteral("main_screen"), 15000);
    userDialog = CurrentUserDialog::open(pages.top());
    click(userDialog->logoutButton());
    // A count of one also shows that the current-user dialog has gone by the time the log-out
    // confirmation is up.
    dialogs = OverlayDialog::openDialogs(&root);
    QCOMPARE(dialogs.size(), 1);
    auto* logout = qobject_cast<LogoutDialog*>(dialogs.first());
    QVERIFY(logout);
    click(logout->logoutButton());
    QTRY_COMPARE(pages.currentName(), QStringLiteral("sign_in"));
    QTRY_COMPARE(page->pane(), Pane::EmailPane);
    QVERIFY(page->emailField()->text().isEmpty());
    // The file and the remembered user name may go a little after the page changes, so both are
    // polled instead of being checked once.
    QTRY_VERIFY(!QFile::exists(vaultPath));
    QTRY_VERIFY(!Preferences::instance().lastUserName().has_value());
    QVERIFY(!AppState::instance().currentUser().has_value());
}

KAVIRA_UI_TEST_MAIN(LiveSignInTest)
#include "LiveSignInTest.moc"
