// The window through sessions against the real kavira-service, including the moments the service
// is gone: what a failed synchronisation shows, a sign-in that outlives many others and one that the
// service no longer takes, unlocking offline, and logging out with changes the service lacks.
#include "UiTestMain.h"
#include "account/AccountOperations.h"
#include "account/ui/FormField.h"
#include "account/ui/LogoutDialog.h"
#include "account/ui/SignInPage.h"
#include "core/RawDb.h"
#include "main/AppRoot.h"
#include "main/HomeShell.h"
#include "main/PageRoutes.h"
#include "screens/vault/MainScreen.h"
#include "server/AccountRequests.h"
#include "server/ServiceConfig.h"
#include "session/AppState.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/OverlayDialog.h"
#include "shell/ui/PageStack.h"
#include "shell/ui/ToastLayer.h"
#include "store/FolderRepository.h"
#include "store/VaultDatabase.h"
#include "support/LiveService.h"
#include "support/TestEnvironment.h"
#include "support/TestSupport.h"
#include "sync/SyncEngine.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace kavira;
using Pane = SignInPage::Pane;

namespace {

const QString kPassword = QStringLiteral("a session's master password");

void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

QString failed(const QString& reason)
{
    return fillPlaceholder(translate(LocaleKey::SyncFailed), reason);
}

} // namespace

class LiveSessionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void aFailedSyncShowsAnErrorToastInPlainWords();
    void aSignInOutlivesAHundredOthersAndOneTheServiceDropsIsRenewed();
    void theVaultUnlocksOfflineWithItsOwnPasswordOnly();
    void logOutSendsFirstAndSaysWhatWouldBeLost();

private:
    // A new activated account on the service.
    void createAccount(const QString& email);
    // A window on the sign-in page.
    void openWindow();
    // Signs in from the password pane (a new local vault) and waits for the main screen and its
    // first pass.
    MainScreen* signIn(const QString& email);
    // Presses the synchronise button and waits for the pass to end.
    void syncByButton(MainScreen* main);
    // Locks from the main screen; the sign-in page shows its lock pane.
    SignInPage* lock();
    // Types the password on the lock pane and presses "unlock".
    void unlock(SignInPage* page, const QString& password);
    // kavira-cli as another machine (its own home folder), signed in as the same user.
    int otherClient(const QStringList& arguments);
    QStringList signInRequests();

    test::LiveService m_service{test::LiveService::ClientConfig::Install};
    std::unique_ptr<AppRoot> m_root;
    QTemporaryDir m_otherHome;
};

void LiveSessionTest::initTestCase()
{
    if (!test::LiveService::available()) {
        QSKIP("kavira-service is not part of this build");
    }
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    PageRoutes::registerAll();
    SyncEngine::install();
}

void LiveSessionTest::cleanupTestCase()
{
    ServiceConfig::uninstall();
    m_service.stop();
}

void LiveSessionTest::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(SyncEngine::instance().isIdle(), 30000);
    m_root.reset();
    test::await(VaultDatabase::instance().closeVault());
    AppState::instance().reset();
    if (!m_service.running()) {
        QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    }
}

void LiveSessionTest::createAccount(const QString& email)
{
    QVERIFY(test::await(AccountRequests::sendCreateAccount(email, kPassword, QString())).ok);
    const QString code = m_service.activationCode(email);
    QCOMPARE(code.size(), 6);
    QVERIFY(test::await(AccountRequests::sendActivation(email, code)).ok);
}

void LiveSessionTest::openWindow()
{
    m_root = std::make_unique<AppRoot>();
    m_root->resize(1200, 800);
    // Toasts stay until replaced, so that the test reads the last one whenever it looks.
    m_root->toasts().setTimings({600000, 0});
    m_root->home().replaceWithRoute(QStringLiteral("sign_in"));
    m_root->show();
}

MainScreen* LiveSessionTest::signIn(const QString& email)
{
    PageStack& pages = m_root->home().pages();
    auto* page = qobject_cast<SignInPage*>(pages.top());
    if (!page) {
        return nullptr;
    }
    page->showPane(Pane::EmailPane);
    typeInto(page->emailField()->lineEdit(), email);
    QTest::mouseClick(page->mainButton(), Qt::LeftButton);
    typeInto(page->passwordField()->lineEdit(), kPassword);
    QTest::mouseClick(page->mainButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return pages.currentName() == QLatin1String("main_screen"); }, 20000)) {
        return nullptr;
    }
    if (!QTest::qWaitFor([] { return SyncEngine::instance().isIdle(); }, 30000)) {
        return nullptr;
    }
    test::drainEvents();
    return qobject_cast<MainScreen*>(pages.top());
}

void LiveSessionTest::syncByButton(MainScreen* main)
{
    const quint64 before = SyncEngine::instance().passesStarted();
    QTest::mouseClick(main->syncButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(SyncEngine::instance().passesStarted(), before + 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(SyncEngine::instance().isIdle(), 30000);
    test::drainEvents();
}

void LiveSessionTest::aFailedSyncShowsAnErrorToastInPlainWords()
{
    const QString email = QStringLiteral("toasts@example.com");
    createAccount(email);
    openWindow();
    MainScreen* main = signIn(email);
    QVERIFY(main);
    ToastLayer& toasts = m_root->toasts();
    QCOMPARE(toasts.visibleKind(), ToastLayer::Kind::Success);
    QCOMPARE(toasts.visibleMessage(), translate(LocaleKey::SyncDone));

    // The service goes away: the pass fails, and says so as a failure, in the words of the network
    // texts (not the socket's, not an exception's).
    m_service.stop();
    syncByButton(main);
    QCOMPARE(toasts.visibleKind(), ToastLayer::Kind::Error);
    QCOMPARE(toasts.visibleMessage(), failed(translate(LocaleKey::ResponseNull)));

    // Back again: success looks like success.
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    syncByButton(main);
    QCOMPARE(toasts.visibleKind(), ToastLayer::Kind::Success);
    QCOMPARE(toasts.visibleMessage(), translate(LocaleKey::SyncDone));
}

SignInPage* LiveSessionTest::lock()
{
    AccountOperations::lockVault();
    PageStack& pages = m_root->home().pages();
    if (!QTest::qWaitFor([&] { return pages.currentName() == QLatin1String("sign_in"); }, 10000)) {
        return nullptr;
    }
    auto* page = qobject_cast<SignInPage*>(pages.top());
    return page && page->pane() == Pane::LockPane ? page : nullptr;
}

void LiveSessionTest::unlock(SignInPage* page, const QString& password)
{
    typeInto(page->passwordField()->lineEdit(), password);
    QTest::mouseClick(page->mainButton(), Qt::LeftButton);
}

int LiveSessionTest::otherClient(const QStringList& arguments)
{
    return m_service.runClient(QStringLiteral(KAVIRA_CLI_BINARY), m_otherHome.path(), kPassword, arguments);
}

QStringList LiveSessionTest::signInRequests()
{
    return m_service.takeRequests().filter(QStringLiteral("/v2/api/apps/userLogin"));
}

void LiveSessionTest::aSignInOutlivesAHundredOthersAndOneTheServiceDropsIsRenewed()
{
    const QString email = QStringLiteral("many.sign.ins@example.com");
    createAccount(email);
    openWindow();
    MainScreen* main = signIn(email);
    QVERIFY(main);
    ToastLayer& toasts = m_root->toasts();

    // Every command of the command-line client signs in anew; the window's sign-in stays good.
    for (int i = 0; i < 101; ++i) {
        QCOMPARE(otherClient({QStringLiteral("sign-in"), email}), 0);
    }
    signInRequests();
    syncByButton(main);
    QCOMPARE(toasts.visibleMessage(), translate(LocaleKey::SyncDone));
    // The window's token itself was still taken.
    QCOMPARE(signInRequests(), QStringList());

    // A token the service does not know (as one it dropped): the pass signs in again, once, with
    // what the user typed, and goes on.
    AppState::instance().setAccountToken(QString(64, QLatin1Char('0')));
    syncByButton(main);
    QCOMPARE(toasts.visibleKind(), ToastLayer::Kind::Success);
    QCOMPARE(toasts.visibleMessage(), translate(LocaleKey::SyncDone));
    QCOMPARE(signInRequests().size(), 1);
    QVERIFY(AppState::instance().accountToken() != QString(64, QLatin1Char('0')));
    QCOMPARE(m_root->home().pages().currentName(), QStringLiteral("main_screen"));
}

void LiveSessionTest::theVaultUnlocksOfflineWithItsOwnPasswordOnly()
{
    const QString email = QStringLiteral("offline@example.com");
    createAccount(email);
    openWindow();
    QVERIFY(signIn(email));
    SignInPage* page = lock();
    QVERIFY(page);
    ToastLayer& toasts = m_root->toasts();
    PageStack& pages = m_root->home().pages();
    const QString refused = QStringLiteral("username or password error");
    const QString vault = VaultDatabase::databaseFilePath(email);

    // A reachable service still refuses a wrong password.
    unlock(page, QStringLiteral("not the password"));
    QTRY_COMPARE_WITH_TIMEOUT(toasts.visibleKind(), ToastLayer::Kind::Error, 15000);
    QVERIFY(toasts.visibleMessage() != refused);
    QCOMPARE(pages.currentName(), QStringLiteral("sign_in"));

    m_service.stop();
    // Without the service only the vault's own password opens it, and only a vault that the
    // service once opened here (it holds the key check written then).
    const QVariant keyCheck = test::RawDb(vault).scalar(
        QStringLiteral("SELECT SettingValue FROM Setting WHERE SettingName = 'PasswordCheck'"));
    QVERIFY(!keyCheck.toString().isEmpty());
    const struct
    {
        const char* name;
        QString password;
        bool dropKeyCheck;
    } refusals[] = {
        {"wrong password", QStringLiteral("not the password"), false},
        {"the password's first letters", kPassword.left(10), false},
        {"right password, but no key check", kPassword, true},
    };
    for (const auto& c : refusals) {
        if (c.dropKeyCheck) {
            test::RawDb(vault).exec(
                QStringLiteral("DELETE FROM Setting WHERE SettingName = 'PasswordCheck'"));
        }
        toasts.errorToast(QStringLiteral("before"));
        unlock(page, c.password);
        QTRY_COMPARE_WITH_TIMEOUT(toasts.visibleMessage(), refused, 15000);
        QCOMPARE(pages.currentName(), QStringLiteral("sign_in"));
        QCOMPARE(page->pane(), Pane::LockPane);
        QVERIFY2(!AppState::instance().offline(), c.name);
    }
    test::RawDb(vault).exec(
        QStringLiteral("INSERT INTO Setting (SettingName, SettingValue) VALUES ('PasswordCheck', '%1')")
            .arg(keyCheck.toString()));

    // The right password: the main screen, marked offline, with no token.
    unlock(page, kPassword);
    QTRY_COMPARE_WITH_TIMEOUT(pages.currentName(), QStringLiteral("main_screen"), 15000);
    auto* main = qobject_cast<MainScreen*>(pages.top());
    QVERIFY(main);
    QVERIFY(main->offlineLabel()->isVisible());
    QVERIFY(main->offlineLabel()->text().contains(translate(LocaleKey::Offline)));
    QVERIFY(!AppState::instance().accountToken());
    QTRY_VERIFY_WITH_TIMEOUT(SyncEngine::instance().isIdle(), 30000);
    // A change made offline stays here meanwhile.
    const qint64 folder = test::await(FolderRepository::createFolder(QStringLiteral("Made offline")));
    QVERIFY(folder > 0);
    QTRY_VERIFY_WITH_TIMEOUT(SyncEngine::instance().isIdle(), 30000);
    QVERIFY(main->offlineLabel()->isVisible());

    // The service answers again: the next pass signs in first, sends the change and ends offline.
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    m_service.takeRequests();
    syncByButton(main);
    QCOMPARE(toasts.visibleKind(), ToastLayer::Kind::Success);
    QCOMPARE(toasts.visibleMessage(), translate(LocaleKey::SyncDone));
    QVERIFY(!main->offlineLabel()->isVisible());
    QVERIFY(!AppState::instance().offline());
    QVERIFY(AppState::instance().accountToken().has_value());
    const QStringList served = m_service.takeRequests();
    QCOMPARE(served.filter(QStringLiteral("/v2/api/apps/userLogin")).size(), 1);
    QCOMPARE(served.filter(QStringLiteral("POST /v2/api/apps/dataClassUpload 200")).size(), 1);
}

void LiveSessionTest::logOutSendsFirstAndSaysWhatWouldBeLost()
{
    const struct
    {
        const char* name;
        bool serviceRuns;
        bool cancelFirst;
    } cases[] = {
        {"the service answers: the change goes up, then the log-out", true, false},
        {"the service is gone: the warning, and cancel keeps everything", false, true},
        {"the service is gone: the warning, and log out anyway", false, false},
    };
    for (const auto& c : cases) {
        const QString email = QStringLiteral("logout%1@example.com").arg(&c - cases);
        createAccount(email);
        openWindow();
        MainScreen* main = signIn(email);
        QVERIFY2(main, c.name);
        PageStack& pages = m_root->home().pages();
        const QString vault = VaultDatabase::databaseFilePath(email);
        // A change the service does not have yet.
        m_service.stop();
        test::await(FolderRepository::createFolder(QStringLiteral("Not yet sent")));
        QTRY_VERIFY_WITH_TIMEOUT(SyncEngine::instance().isIdle(), 30000);
        if (c.serviceRuns) {
            QVERIFY2(m_service.start(), qPrintable(m_service.error()));
        }
        m_service.takeRequests();

        LogoutDialog* dialog = LogoutDialog::open(main);
        QTest::mouseClick(dialog->logoutButton(), Qt::LeftButton);
        if (c.serviceRuns) {
            QTRY_COMPARE_WITH_TIMEOUT(pages.currentName(), QStringLiteral("sign_in"), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(vault), 10000);
            QCOMPARE(m_service.takeRequests()
                         .filter(QStringLiteral("POST /v2/api/apps/dataClassUpload 200"))
                         .size(),
                     1);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(dialog->stage(), LogoutDialog::Stage::Warning, 30000);
            QCOMPARE(dialog->messageLabel()->text(),
                     fillPlaceholder(translate(LocaleKey::LogoutUnsent), "1"));
            QVERIFY(dialog->logoutButton()->isEnabled());
            QCOMPARE(pages.currentName(), QStringLiteral("main_screen"));
            QVERIFY(QFile::exists(vault));
            if (c.cancelFirst) {
                QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
                QTRY_VERIFY(!OverlayDialog::openDialogs(m_root.get()).contains(dialog));
                QCOMPARE(pages.currentName(), QStringLiteral("main_screen"));
                QVERIFY(AppState::instance().currentUser().has_value());
                QCOMPARE(test::RawDb(vault)
                             .scalar(QStringLiteral("SELECT count(*) FROM PassClass WHERE Status = 1"))
                             .toInt(),
                         1);
            } else {
                QTest::mouseClick(dialog->logoutButton(), Qt::LeftButton);
                QTRY_COMPARE_WITH_TIMEOUT(pages.currentName(), QStringLiteral("sign_in"), 10000);
                QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(vault), 10000);
            }
        }
        cleanup();
    }
}

KAVIRA_UI_TEST_MAIN(LiveSessionTest)
#include "LiveSessionTest.moc"
