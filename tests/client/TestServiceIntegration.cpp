// The account operations against the real kavira-service on loopback: create, activate with the
// code from the outbox, sign in, lock, unlock, wrong master passwords with and without a hint,
// log out; and the version check.
#include "AccountRecorders.h"
#include "VaultFixture.h"
#include "account/AccountOperations.h"
#include "server/ServiceConfig.h"
#include "server/UpdatePrompt.h"
#include "server/VersionCheck.h"
#include "server/VersionInfo.h"
#include "session/AppState.h"
#include "shell/AppLog.h"
#include "shell/AppPaths.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "store/VaultDatabase.h"
#include "support/LiveService.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kavira {
namespace {

// Runs the account operations against a live service process and checks outcomes, recorded page
// calls, toasts and the vault file on disk. SetUp starts the service and installs its address and
// secret as the process-wide configuration, while recorders take the place of the page and the
// feedback so that a test can read back what the operations asked of the UI. Vault, preferences,
// texts and application state are singletons shared by the whole process, so TearDown has to put
// them back before another test runs. Where a test reads or edits the vault file directly, the
// vault is closed first.
class AgainstService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, but TearDown still runs, so the
        // cleanup has to cope with a service that was never started.
        if (!test::LiveService::available()) {
            GTEST_SKIP() << "kavira-service is not part of this build";
        }
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        // Comes after start(), because the address and secret are taken from the running service.
        ServiceConfig::install(ServiceConfig::fromValues(service.baseUrl(), service.secret()));
        // The tests compare toasts with English wording, some through translate() and some as
        // literals, so the language is fixed here.
        loadTextsFrom(QStringLiteral(KAVIRA_TEST_SOURCE_DIR "/resource/locale"), QStringLiteral("en_US"));
    }
    void TearDown() override
    {
        test::run(VaultDatabase::instance().deleteVaultFile());
        Preferences::instance().removeLastUserName();
        QDir(AppPaths::documentsDirectory()).removeRecursively();
        ServiceConfig::uninstall();
        TextTable::instance().clear();
        AppState::instance().reset();
        // Runs last, while page, feedback and operations still exist: gtest destroys the fixture
        // only after TearDown returns, so queued events cannot arrive after their receivers are
        // gone.
        test::drainEvents();
    }

    // Creates and activates an account; the activation signs it in.
    void createActiveAccount(const QString& email, const QString& password, const QString& hint)
    {
        // A failed ASSERT in this helper returns from the helper only; the calling test goes on
        // with its next line.
        ASSERT_EQ(test::run(operations.createAccount(email, password, hint)), AccountOutcome::Done);
        const QString code = service.activationCode(email);
        ASSERT_EQ(code.size(), 6);
        ASSERT_EQ(test::run(operations.activateAccount(email, code, password)), AccountOutcome::Done);
    }

    // The local vault's digest no longer matches: as when the password was changed elsewhere.
    static void replaceLocalDigest(const QString& email)
    {
        // The vault is closed before its file is changed through a second connection.
        test::run(VaultDatabase::instance().closeVault());
        // Same form as a real entry, a SHA-256 in lower-case hex, so only the value differs. Hex
        // digits contain no quote, which lets the text go straight into the SQL literal below.
        const QString other = QString::fromLatin1(
            QCryptographicHash::hash("another password", QCryptographicHash::Sha256).toHex());
        test::RawDb(VaultDatabase::databaseFilePath(email))
            .exec(QStringLiteral("UPDATE Setting SET SettingValue = '%1' WHERE SettingName = 'Password'")
                      .arg(other));
    }

    test::LiveService service;
    test::RecordingPage page;
    test::RecordingFeedback feedback;
    // Built from page and feedback, so it has to stay declared after them: members are constructed
    // in declaration order and destroyed in reverse.
    AccountOperations operations{page, feedback};
};

TEST_F(AgainstService, CreateActivateSignInLockUnlockAndLogOut)
{
    // Capitals and a plus sign are deliberate input: the remembered name is later compared with
    // exactly this spelling.
    const QString email = QStringLiteral("Erin+vault@Example.com");
    const QString password = QStringLiteral("correct horse battery");

    ASSERT_EQ(test::run(operations.createAccount(email, password, QStringLiteral("the usual one"))),
              AccountOutcome::Done);
    EXPECT_EQ(feedback.toasts, QStringList(QStringLiteral("success:") + translate(LocaleKey::UserCreated)));
    // Creating the account alone leaves no vault file on this machine.
    EXPECT_FALSE(QFile::exists(VaultDatabase::databaseFilePath(email)));

    // Not activated yet: the page is asked for its activation pane.
    page.calls.clear();
    EXPECT_EQ(test::run(operations.signIn(email, password, true)), AccountOutcome::NotActivated);
    EXPECT_EQ(page.calls, QStringList(QStringLiteral("showActivationPane")));

    // A wrong code is refused with the service's message.
    feedback.toasts.clear();
    // Six characters long like a real code, so its length gives no reason to refuse it.
    EXPECT_EQ(test::run(operations.activateAccount(email, QStringLiteral("000000"), password)),
              AccountOutcome::Refused);
    ASSERT_EQ(feedback.toasts.size(), 1);
    EXPECT_TRUE(feedback.toasts[0].startsWith(QStringLiteral("error:")));

    const QString code = service.activationCode(email);
    ASSERT_EQ(code.size(), 6);
    page.calls.clear();
    EXPECT_EQ(test::run(operations.activateAccount(email, code, password)), AccountOutcome::Done);
    // The order counts: the typed password is cleared before the main screen opens. Activation
    // does both without a separate signIn call.
    EXPECT_EQ(page.calls,
              QStringList({QStringLiteral("clearMasterPassword"), QStringLiteral("openMainScreen")}));
    EXPECT_TRUE(AppState::instance().accountToken().has_value());
    EXPECT_EQ(Preferences::instance().lastUserName(), email);
    EXPECT_EQ(test::run(AccountOperations::readPasswordHint()), QStringLiteral("the usual one"));

    // Something in the vault, then lock and unlock: the vault is kept.
    test::run(VaultDatabase::instance().closeVault());
    // A marker row written behind the application's back. A vault built anew would not hold it, so
    // the count of 1 after the next sign-in shows that the file was kept.
    test::RawDb(VaultDatabase::databaseFilePath(email))
        .exec(QStringLiteral("INSERT INTO PassClass (PassClassName, Status) VALUES ('x', 1)"));
    AccountOperations::lockVault();
    // Locking ends the current session, yet the user stays remembered; logging out, at the end of
    // this test, forgets both.
    EXPECT_FALSE(AccountOperations::currentUser().has_value());
    EXPECT_EQ(test::run(AccountOperations::rememberedUser()), email);
    // With false as the last argument the existing vault is opened and must match the password;
    // with true, as further down, it is re-created.
    EXPECT_EQ(test::run(operations.signIn(email, password, false)), AccountOutcome::Done);
    test::run(VaultDatabase::instance().closeVault());
    EXPECT_EQ(test::RawDb(VaultDatabase::databaseFilePath(email))
                  .scalar(QStringLiteral("SELECT count(*) FROM PassClass"))
                  .toInt(),
              1);

    // A wrong master password is refused by the service itself.
    feedback.toasts.clear();
    EXPECT_EQ(test::run(operations.signIn(email, QStringLiteral("wrong"), false)), AccountOutcome::Refused);
    ASSERT_EQ(feedback.toasts.size(), 1);
    // The log is written in the background; without this wait the file could be read before the
    // entry is in it.
    AppLog::instance().waitForPending();
    QFile log(AppLog::defaultDirectory() + QLatin1Char('/') + AppLog::fileNameFor(QDate::currentDate()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // mid(6) drops the six characters of "error:", so a toast "error:abc" must appear in the log
    // as "[Login] abc".
    EXPECT_TRUE(
        QString::fromUtf8(log.readAll()).contains(QStringLiteral("[Login] ") + feedback.toasts[0].mid(6)));

    // Accepted by the service but not the local digest: the stored hint is shown.
    replaceLocalDigest(email);
    feedback.toasts.clear();
    EXPECT_EQ(test::run(operations.signIn(email, password, false)), AccountOutcome::WrongMasterPassword);
    // Compared as literal text, including the word "hit", so a change of wording in the en_US
    // texts has to be made here too.
    EXPECT_EQ(feedback.toasts,
              QStringList(QStringLiteral("error:username or password error. hit is the usual one")));

    // The password pane re-creates the vault, which then matches again.
    EXPECT_EQ(test::run(operations.signIn(email, password, true)), AccountOutcome::Done);

    test::run(AccountOperations::logOut());
    EXPECT_FALSE(QFile::exists(VaultDatabase::databaseFilePath(email)));
    EXPECT_FALSE(Preferences::instance().lastUserName().has_value());
    EXPECT_EQ(test::run(AccountOperations::rememberedUser()), std::nullopt);
    EXPECT_FALSE(AppState::instance().accountToken().has_value());
}

TEST_F(AgainstService, WrongLocalPasswordWithoutHint)
{
    const QString email = QStringLiteral("frank@example.com");
    const QString password = QStringLiteral("pw");
    createActiveAccount(email, password, QString());
    replaceLocalDigest(email);
    feedback.toasts.clear();
    EXPECT_EQ(test::run(operations.signIn(email, password, false)), AccountOutcome::WrongMasterPassword);
    // With an empty hint the message stops after "error"; no hint sentence with a blank in it is
    // added.
    EXPECT_EQ(feedback.toasts, QStringList(QStringLiteral("error:username or password error")));
}

class RecordingPrompt : public UpdatePrompt
{
public:
    // Both arguments are ignored, as the test only needs to know whether a dialog was asked for.
    void showUpdateDialog(const std::optional<QUrl>&, bool) override { ++shown; }
    int shown = 0;
};

TEST_F(AgainstService, VersionCheckKeepsTheReplyAndOffersNothingForTheSameVersion)
{
    RecordingPrompt prompt;
    test::run(VersionCheck::checkForUpdate(prompt));
    // An ASSERT, because the next lines dereference the pointer.
    ASSERT_NE(AppState::instance().versionInfo(), nullptr);
    EXPECT_TRUE(AppState::instance().versionInfo()->isAccepted());
    EXPECT_EQ(AppState::instance().versionInfo()->version, QStringLiteral("1.0"));
    EXPECT_EQ(prompt.shown, 0);
}

} // namespace
} // namespace kavira
