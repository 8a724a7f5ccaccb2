// The account operations against scripted replies: what each reply leads to on the page, in the
// toasts, the file log and the local files.
#include "AccountRecorders.h"
#include "ClientFixture.h"
#include "account/AccountOperations.h"
#include "server/AccountReply.h"
#include "shell/AppLog.h"
#include "shell/AppPaths.h"
#include "shell/LocaleKeys.h"
#include "shell/Preferences.h"
#include "store/VaultDatabase.h"

#include <QDate>
#include <QDir>
#include <QFile>

namespace kavira {
namespace {

using test::ClientFixture;
using test::ScriptedReply;

// The mixed case matters: the tests expect the remembered name and the page calls to carry the
// address exactly as typed, so an operation that lower-cased it would fail them.
const QString kUser = QStringLiteral("Carol@Example.com");
const QString kPassword = QStringLiteral("m4ster password");

// Runs the real operations against the scripted server of ClientFixture, with a recording page and
// feedback in place of the user interface. A test scripts its replies, runs an operation to its
// end and then reads the recorded calls, the toasts and the singletons.
class AccountFlows : public ClientFixture
{
protected:
    // The vault file, the preferences and the documents folder outlive the fixture object, so what
    // a successful sign-in leaves must go here, or expectNoLocalChange() could fail in a later
    // test. The base fixture is taken down last, after the deletions.
    void TearDown() override
    {
        test::run(VaultDatabase::instance().deleteVaultFile());
        Preferences::instance().removeLastUserName();
        QDir(AppPaths::documentsDirectory()).removeRecursively();
        ClientFixture::TearDown();
    }

    // Looks for the traces of an accepted sign-in: the remembered name, the database file and the
    // current user. The table tests call it after each case with no cleaning in between, so a
    // trace left by one case also fails the cases after it.
    void expectNoLocalChange()
    {
        EXPECT_FALSE(Preferences::instance().lastUserName().has_value());
        EXPECT_FALSE(QFile::exists(VaultDatabase::databaseFilePath(kUser)));
        EXPECT_FALSE(AccountOperations::currentUser().has_value());
    }

    static QString todaysLog()
    {
        // Entries may still be waiting to be written; without this the file could lack the line
        // that the operation has just logged.
        AppLog::instance().waitForPending();
        QFile file(AppLog::defaultDirectory() + QLatin1Char('/') + AppLog::fileNameFor(QDate::currentDate()));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    test::RecordingPage page;
    test::RecordingFeedback feedback;
    // Must stay below page and feedback: members are built in the order of declaration, and
    // operations is given both.
    AccountOperations operations{page, feedback};
};

TEST_F(AccountFlows, AcceptedSignInOpensTheVault)
{
    // The reply carries the password hint under the key "hit"; the last check of this test finds
    // its value again through hint().
    server->script(
        ScriptedReply::json(R"({"error_code":0,"data":{"status":1,"hit":"blue","token":"tok-1"}})"));
    EXPECT_EQ(test::run(operations.signIn(kUser, kPassword, true)), AccountOutcome::Done);
    // The lists are compared whole, so the order counts too: clearMasterPassword comes before
    // openMainScreen, and nothing else may be called.
    EXPECT_EQ(page.calls,
              QStringList({QStringLiteral("clearMasterPassword"), QStringLiteral("openMainScreen")}));
    EXPECT_TRUE(feedback.toasts.isEmpty());
    EXPECT_EQ(AppState::instance().accountToken(), QStringLiteral("tok-1"));
    EXPECT_EQ(Preferences::instance().lastUserName(), kUser);
    EXPECT_TRUE(QFile::exists(VaultDatabase::databaseFilePath(kUser)));
    ASSERT_TRUE(AccountOperations::currentUser().has_value());
    EXPECT_EQ(AccountOperations::currentUser()->hint(), QStringLiteral("blue"));
}

TEST_F(AccountFlows, RepliesThatOpenNothing)
{
    // Small differences decide the outcome: a status of "1" as text is a BadReply although a token
    // is there, missing data counts as OtherStatus, and a body that would open the vault is worth
    // nothing under HTTP status 502.
    const struct
    {
        const char* body;
        int status;
        AccountOutcome outcome;
        const char* pageCall; // nullptr: none
    } cases[] = {
        // Accepted with status 1 but no token: ends before any local change.
        {R"({"error_code":0,"data":{"status":1,"hit":"blue"}})", 200, AccountOutcome::BadReply, nullptr},
        {R"({"error_code":0,"data":{"status":2}})", 200, AccountOutcome::NotActivated, "showActivationPane"},
        {R"({"error_code":0,"data":{"status":3,"token":"x"}})", 200, AccountOutcome::OtherStatus, nullptr},
        {R"({"error_code":0})", 200, AccountOutcome::OtherStatus, nullptr},
        {R"({"error_code":0,"data":{"status":"1","token":"x"}})", 200, AccountOutcome::BadReply, nullptr},
        {R"({"error_code":0,"data":{"status":1,"token":"x"}})", 502, AccountOutcome::TransportFailed,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        page.calls.clear();
        // A known token from before: a case that cleared it and one that stored its own "x" would
        // both fail the check below.
        AppState::instance().setAccountToken(QStringLiteral("previous"));
        server->script(ScriptedReply::json(c.body, c.status));
        EXPECT_EQ(test::run(operations.signIn(kUser, kPassword, true)), c.outcome);
        EXPECT_EQ(page.calls, c.pageCall ? QStringList(QString::fromLatin1(c.pageCall)) : QStringList());
        EXPECT_TRUE(feedback.toasts.isEmpty());
        EXPECT_EQ(AppState::instance().accountToken(), QStringLiteral("previous"));
        expectNoLocalChange();
    }
    // Only the HTTP failure was announced (by the transport, not by a toast of the operation).
    EXPECT_EQ(failures->received().size(), 1u);
}

TEST_F(AccountFlows, RefusalsAreShownAndLoggedWithTheirTags)
{
    const struct
    {
        const char* tag;
        std::function<QCoro::Task<AccountOutcome>(AccountOperations&)> start;
    } cases[] = {
        {"Login", [](AccountOperations& o) { return o.signIn(kUser, kPassword, true); }},
        {"Active",
         [](AccountOperations& o) { return o.activateAccount(kUser, QStringLiteral("123456"), kPassword); }},
        {"Create User", [](AccountOperations& o) { return o.createAccount(kUser, kPassword, QString()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        feedback.toasts.clear();
        // The tag is part of the text, so a toast or log line of an earlier case cannot pass for
        // this one. For "Login" the log must hold " - [Login] Refused for Login reasons." with a
        // line end right after it.
        const QString message = QStringLiteral("Refused for %1 reasons.").arg(QString::fromLatin1(c.tag));
        // The text goes into the JSON unescaped, which works as long as it has no quotation marks
        // or backslashes.
        server->script(
            ScriptedReply::json(R"({"error_code":17,"error_message":")" + message.toStdString() + "\"}"));
        EXPECT_EQ(test::run(c.start(operations)), AccountOutcome::Refused);
        EXPECT_EQ(feedback.toasts, QStringList(QStringLiteral("error:") + message));
        EXPECT_TRUE(
            todaysLog().contains(QStringLiteral(" - [%1] %2\n").arg(QString::fromLatin1(c.tag), message)));
        EXPECT_TRUE(page.calls.isEmpty());
        expectNoLocalChange();
    }
}

TEST_F(AccountFlows, ASecondSignInWhileOneRunsIsIgnored)
{
    ScriptedReply slow = ScriptedReply::json(R"({"error_code":0,"data":{"status":1,"token":"t"}})");
    slow.delayMs = 300;
    server->script(slow);
    // A QCoro task starts running when it is called, not when it is awaited, so the first sign-in
    // is already waiting for its slow reply when the next line makes the second call.
    QCoro::Task<AccountOutcome> first = operations.signIn(kUser, kPassword, true);
    EXPECT_EQ(test::run(operations.signIn(kUser, kPassword, true)), AccountOutcome::AlreadyRunning);
    EXPECT_EQ(test::run(std::move(first)), AccountOutcome::Done);
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(page.calls.count(QStringLiteral("openMainScreen")), 1);

    // Once it has ended, the next sign-in runs.
    server->script(ScriptedReply::json(R"({"error_code":0,"data":{"status":2}})"));
    EXPECT_EQ(test::run(operations.signIn(kUser, kPassword, false)), AccountOutcome::NotActivated);
}

TEST_F(AccountFlows, ActivationSignsInAgainWithTheSameCredentials)
{
    // Replies are served in the order they are scripted. The activation reply has no token and
    // needs none, since the token comes with the sign-in that follows.
    server->script(ScriptedReply::json(R"({"error_code":0,"data":{"status":1}})"));
    server->script(ScriptedReply::json(R"({"error_code":0,"data":{"status":1,"token":"t2"}})"));
    EXPECT_EQ(test::run(operations.activateAccount(kUser, QStringLiteral("654321"), kPassword)),
              AccountOutcome::Done);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v2/api/apps/userActive");
    EXPECT_EQ(requests[1].path, "/v2/api/apps/userLogin");
    EXPECT_EQ(page.calls,
              QStringList({QStringLiteral("clearMasterPassword"), QStringLiteral("openMainScreen")}));

    // Any other activation status: nothing more.
    server->script(ScriptedReply::json(R"({"error_code":0,"data":{"status":5}})"));
    EXPECT_EQ(test::run(operations.activateAccount(kUser, QStringLiteral("1"), kPassword)),
              AccountOutcome::OtherStatus);
    // Two requests from the first activation and one from this: status 5 led to no sign-in.
    EXPECT_EQ(server->requests().size(), 3u);
}

TEST_F(AccountFlows, AcceptedCreationGoesBackToTheEmailPane)
{
    // The status is not looked at.
    server->script(ScriptedReply::json(R"({"error_code":0,"data":{"status":7}})"));
    EXPECT_EQ(test::run(operations.createAccount(kUser, kPassword, QStringLiteral("hint"))),
              AccountOutcome::Done);
    EXPECT_EQ(page.calls, QStringList({QStringLiteral("openUserCreatedDialog:") + kUser,
                                       QStringLiteral("showCreatedAccount:") + kUser}));
    EXPECT_EQ(feedback.toasts, QStringList(QStringLiteral("success:") + translate(LocaleKey::UserCreated)));
    expectNoLocalChange();
}

TEST_F(AccountFlows, HintsAreCappedAtAThousandCharactersOnInputAndOnReply)
{
    // Input: a hint one character too long is refused before anything is sent; the longest one
    // allowed goes out whole.
    const QString longest(kMaxHintLength, QLatin1Char('h'));
    EXPECT_EQ(test::run(operations.createAccount(kUser, kPassword, longest + QLatin1Char('h'))),
              AccountOutcome::InvalidInput);
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(feedback.toasts,
              QStringList(QStringLiteral("error:") + AccountOperations::hintTooLongMessage()));
    server->script(ScriptedReply::json(R"({"error_code":0,"data":{"status":1}})"));
    EXPECT_EQ(test::run(operations.createAccount(kUser, kPassword, longest)), AccountOutcome::Done);
    ASSERT_EQ(server->requests().size(), 1u);

    // Reply: a hint of megabytes from the service is kept (in memory and in the vault) cut to the cap,
    // never inside a surrogate pair.
    const QString huge = QString(kMaxHintLength - 1, QLatin1Char('x')) + QString::fromUtf8("\U0001F600") +
                         QString(2 * 1024 * 1024, QLatin1Char('y'));
    // The emoji takes two UTF-16 units and the cap falls between them: after kMaxHintLength - 1
    // letters there is room for one unit. Cutting there would keep half a pair, so the whole emoji
    // goes and the hint ends up one unit below the cap.
    server->script(ScriptedReply::json(
        QStringLiteral(R"({"error_code":0,"data":{"status":1,"hit":"%1","token":"tok-1"}})")
            .arg(huge)
            .toStdString()));
    EXPECT_EQ(test::run(operations.signIn(kUser, kPassword, true)), AccountOutcome::Done);
    ASSERT_TRUE(AccountOperations::currentUser().has_value());
    EXPECT_EQ(AccountOperations::currentUser()->hint(), QString(kMaxHintLength - 1, QLatin1Char('x')));
    // Read back from the vault, while the check before looked at the user in memory; both must
    // hold the same cut text.
    EXPECT_EQ(test::run(AccountOperations::readPasswordHint()),
              QString(kMaxHintLength - 1, QLatin1Char('x')));
}

} // namespace
} // namespace kavira
