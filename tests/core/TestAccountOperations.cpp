// The local half of the account operations: entering the vault, the master-password check with
// and without a hint, the remembered user, locking and logging out, and the input check before
// account creation. (The server half is tested against a scripted and the real service.)
#include "AccountRecorders.h"
#include "VaultFixture.h"
#include "account/AccountOperations.h"
#include "protect/FieldCipher.h"
#include "session/AppState.h"
#include "session/SignedInUser.h"
#include "shell/AppPaths.h"
#include "shell/LocaleKeys.h"
#include "store/VaultDatabase.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavira {
namespace {

using test::RawDb;

// Adds the recorders, the operations under test and a private TMPDIR to the vault fixture. The
// helpers that look into the vault open a RawDb for each call, so they see what was committed to
// the file and not what VaultDatabase holds in memory.
class AccountOperationsTest : public test::VaultFixture
{
protected:
    void SetUp() override
    {
        test::VaultFixture::SetUp();
        // The temporary files live in a folder of this test alone (tests run in parallel).
        m_previousTmp = qgetenv("TMPDIR");
        // The variable belongs to the whole process, which is why the earlier value is saved first
        // and put back in TearDown().
        qputenv("TMPDIR", m_tmp.path().toUtf8());
    }
    void TearDown() override
    {
        qputenv("TMPDIR", m_previousTmp);
        test::VaultFixture::TearDown();
    }

    void createTemporaryFiles()
    {
        for (const QString& path : AccountOperations::temporaryFilePaths()) {
            // Stops before a file outside this test's folder is created or emptied, which opening
            // with WriteOnly would do. A failed ASSERT leaves only this helper, not the calling
            // test.
            ASSERT_TRUE(path.startsWith(m_tmp.path()));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("plain bytes");
        }
    }
    bool anyTemporaryFile() const
    {
        for (const QString& path : AccountOperations::temporaryFilePaths()) {
            if (QFile::exists(path)) {
                return true;
            }
        }
        return false;
    }
    // Runs the coroutine to its end, so the vault is open when this returns.
    static void openVault() { test::run(VaultDatabase::instance().openVault()); }
    qint64 folderRows() const
    {
        RawDb db(VaultDatabase::databaseFilePath(kUser));
        return db.scalar(QStringLiteral("SELECT count(*) FROM PassClass")).toLongLong();
    }
    // A missing row and an SQL NULL both give nullopt, while an empty text is returned as a value.
    std::optional<QString> storedHint() const
    {
        RawDb db(VaultDatabase::databaseFilePath(kUser));
        const QVariant value =
            db.scalar(QStringLiteral("SELECT SettingValue FROM Setting WHERE SettingName = 'PasswordHint'"));
        return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
    }

    test::RecordingPage page;
    test::RecordingFeedback feedback;
    // Declared after page and feedback because members are constructed in order and this one is
    // initialised from both.
    AccountOperations operations{page, feedback};

private:
    QTemporaryDir m_tmp;
    QByteArray m_previousTmp;
};

// The last argument of enterVault() makes the difference: true empties the vault, so the folder
// count goes from 1 to 0, while false in the next test keeps the row. The attachment lies in the
// user's folder and must survive, so the replacement cannot simply delete that folder.
TEST_F(AccountOperationsTest, PasswordPaneReplacesTheLocalVaultButKeepsAttachmentFiles)
{
    addFolderRow(QStringLiteral("Mail"), 1);
    const QString attachment = SignedInUser::directory() + QStringLiteral("/ABC_i.l");
    {
        QFile file(attachment);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Proves that the row reached the file; otherwise the count of 0 below would show nothing.
    ASSERT_EQ(folderRows(), 1);

    EXPECT_EQ(test::run(operations.enterVault(kUser, kPassword, QStringLiteral("blue sky"), true)),
              AccountOutcome::Done);
    EXPECT_EQ(folderRows(), 0);
    EXPECT_TRUE(QFile::exists(attachment));
    // The order matters here: the password field is emptied before the main screen opens.
    EXPECT_EQ(page.calls,
              QStringList({QStringLiteral("clearMasterPassword"), QStringLiteral("openMainScreen")}));
    EXPECT_TRUE(feedback.toasts.isEmpty());
    EXPECT_EQ(Preferences::instance().lastUserName(), kUser);
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(AccountOperations::currentUser().has_value());
    EXPECT_EQ(AccountOperations::currentUser()->hint(), QStringLiteral("blue sky"));
    // The hint is stored encrypted with the user name, never in the clear.
    const std::optional<QString> hint = storedHint();
    ASSERT_TRUE(hint.has_value());
    EXPECT_NE(*hint, QStringLiteral("blue sky"));
    // Being different from the clear text is not enough, as damaged data would be too; decrypting
    // with the user name shows that the right key was used.
    EXPECT_EQ(FieldCipher::decryptText(*hint, kUser), QStringLiteral("blue sky"));
}

// Both entries use the same vault. The first succeeds with kPassword, and the second must fail
// against the digest already stored there, without replacing it or touching the folder row.
TEST_F(AccountOperationsTest, UnlockKeepsTheVaultAndChecksTheStoredDigest)
{
    addFolderRow(QStringLiteral("Mail"), 1);
    EXPECT_EQ(test::run(operations.enterVault(kUser, kPassword, QString(), false)), AccountOutcome::Done);
    EXPECT_EQ(folderRows(), 1);

    // Accepted by the service but not the local vault's master password: no hint stored yet.
    page.calls.clear();
    EXPECT_EQ(test::run(operations.enterVault(kUser, QStringLiteral("other"), QString(), false)),
              AccountOutcome::WrongMasterPassword);
    // With no hint stored the toast ends after the plain sentence; the next test shows the longer
    // form.
    EXPECT_EQ(feedback.toasts, QStringList(QStringLiteral("error:username or password error")));
    // The list was cleared after the successful entry, so this covers the failed attempt alone:
    // neither the field was cleared nor the main screen opened.
    EXPECT_TRUE(page.calls.isEmpty());
    EXPECT_EQ(folderRows(), 1);
    // The user stays current; the main screen did not open.
    ASSERT_TRUE(AccountOperations::currentUser().has_value());
    // The current user now holds the rejected password, so having a current user does not by
    // itself mean that the master password was verified.
    EXPECT_EQ(AccountOperations::currentUser()->masterPassword(), QStringLiteral("other"));
}

TEST_F(AccountOperationsTest, WrongPasswordShowsTheStoredHintAndAnEmptyHintKeepsIt)
{
    EXPECT_EQ(test::run(operations.enterVault(kUser, kPassword, QStringLiteral("my cat's name"), false)),
              AccountOutcome::Done);
    // An empty hint is passed here, yet the toast still quotes the text from the first call, so an
    // empty hint does not overwrite a stored one.
    EXPECT_EQ(test::run(operations.enterVault(kUser, QStringLiteral("wrong"), QString(), false)),
              AccountOutcome::WrongMasterPassword);
    // No space or full stop after the hint.
    EXPECT_EQ(feedback.toasts,
              QStringList(QStringLiteral("error:username or password error. hit is my cat's name")));

    // A stored hint that does not decrypt is treated as none.
    RawDb(VaultDatabase::databaseFilePath(kUser))
        .exec(QStringLiteral(
            "UPDATE Setting SET SettingValue = 'not base64!' WHERE SettingName = 'PasswordHint'"));
    // The row still exists and holds text, so nullopt comes from the failed decryption and not
    // from a missing setting.
    EXPECT_EQ(test::run(AccountOperations::readPasswordHint()), std::nullopt);
}

TEST_F(AccountOperationsTest, VerifyNeedsAUserAVaultFileAndTheDigest)
{
    openVault();
    EXPECT_TRUE(test::run(AccountOperations::verifyMasterPassword()));
    RawDb(VaultDatabase::databaseFilePath(kUser))
        .exec(QStringLiteral("UPDATE Setting SET SettingValue = '' WHERE SettingName = 'Password'"));
    // The digest was emptied through the second connection while the vault stayed open, so the
    // check reads the stored value afresh and does not reuse the earlier success.
    EXPECT_FALSE(test::run(AccountOperations::verifyMasterPassword()));
    AppState::instance().setCurrentUser(std::nullopt);
    EXPECT_FALSE(test::run(AccountOperations::verifyMasterPassword()));
    EXPECT_EQ(test::run(AccountOperations::readPasswordHint()), std::nullopt);
}

TEST_F(AccountOperationsTest, RememberedUserNeedsThePreferenceAndTheVaultFile)
{
    EXPECT_EQ(test::run(AccountOperations::rememberedUser()), std::nullopt) << "no vault file yet";
    openVault();
    EXPECT_EQ(test::run(AccountOperations::rememberedUser()), kUser);
    // Closed before the file is removed, so that the later openVault() has to open the vault anew.
    test::run(VaultDatabase::instance().closeVault());
    ASSERT_TRUE(QFile::remove(VaultDatabase::databaseFilePath(kUser)));
    EXPECT_EQ(test::run(AccountOperations::rememberedUser()), std::nullopt) << "file removed by hand";
    // The vault is opened again before the preference goes, so the last nullopt is caused by the
    // missing preference and not by the missing file.
    openVault();
    Preferences::instance().removeLastUserName();
    EXPECT_EQ(test::run(AccountOperations::rememberedUser()), std::nullopt);
}

TEST_F(AccountOperationsTest, LockDeletesTemporaryFilesAndKeepsVaultAndToken)
{
    openVault();
    createTemporaryFiles();
    AppState::instance().setAccountToken(QStringLiteral("token"));
    // Must exist before lockVault() runs, or the event would be missed.
    test::EventRecorder<Locked> locked;

    AccountOperations::lockVault();
    EXPECT_FALSE(AccountOperations::currentUser().has_value());
    EXPECT_FALSE(anyTemporaryFile());
    EXPECT_EQ(AppState::instance().accountToken(), QStringLiteral("token"));
    EXPECT_TRUE(QFile::exists(VaultDatabase::databaseFilePath(kUser)));
    EXPECT_EQ(locked.received().size(), 1u);
    // Preference and file both survive the lock, so the user can still be offered for unlocking.
    EXPECT_EQ(test::run(AccountOperations::rememberedUser()), kUser);
}

// Runs the same log-out from two starting states. Each pass signs in and builds its files again,
// because the pass before has deleted them.
TEST_F(AccountOperationsTest, LogOutClearsTheUserFirstThenDeletesEverything)
{
    for (const bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn ? "from the main screen" : "from the lock pane");
        signIn(kUser, kPassword);
        openVault();
        // Taken while the user is signed in, since the path is needed again once there is no
        // current user.
        const QString folder = SignedInUser::directory();
        {
            QFile file(folder + QStringLiteral("/ABC_a.l"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        createTemporaryFiles();
        AppState::instance().setAccountToken(QStringLiteral("token"));
        if (!signedIn) {
            // Locking removes the current user, so logOut() has to find out whose files to delete
            // in another way.
            AccountOperations::lockVault();
        }
        test::EventRecorder<LoggedOut> loggedOut;

        // A QCoro task starts at once: the call runs to its first suspension and then returns
        // here. The two checks that follow therefore see the state before the rest of the clean-up
        // has been awaited.
        QCoro::Task<void> cleanup = AccountOperations::logOut();
        // Before any file is touched, nothing can use the user or the token any more.
        EXPECT_FALSE(AccountOperations::currentUser().has_value());
        EXPECT_FALSE(AppState::instance().accountToken().has_value());
        test::run(std::move(cleanup));

        EXPECT_EQ(loggedOut.received().size(), 1u);
        EXPECT_FALSE(QFile::exists(VaultDatabase::databaseFilePath(kUser)));
        EXPECT_FALSE(QFileInfo::exists(folder));
        // Only the user's own folder is deleted; the application's folder under Documents stays.
        EXPECT_TRUE(QFileInfo::exists(AppPaths::documentsDirectory() + QStringLiteral("/Kavira")));
        EXPECT_FALSE(Preferences::instance().lastUserName().has_value());
        EXPECT_FALSE(anyTemporaryFile());
        EXPECT_EQ(test::run(AccountOperations::rememberedUser()), std::nullopt);
    }
}

TEST(AccountInputProblem, EmailPatternThenPasswords)
{
    // The rows mark the borders of the pattern: a quoted local part and a bracketed IP address
    // pass, while a dotted domain must end in at least two letters, so "example.com" passes and
    // "example.c" does not.
    const struct
    {
        const char* email;
        bool valid;
    } cases[] = {
        {"alice@example.com", true},
        {"ALICE@EXAMPLE.COM", true},
        {"first.last+tag@mail.example.co", true},
        {"\"quoted name\"@example.com", true},
        {"x@[192.168.0.1]", true},
        {"alice@localhost", false},    // no full stop in the domain
        {"alice@example.c", false},    // last label of one letter
        {"alice@example.c0m", false},  // last label not letters
        {"alice.@example.com", false}, // empty run after the full stop
        {"al ice@example.com", false}, // white space
        {"alice@@example.com", false},
        {"alice@example.com\n", false}, // the whole text must match
        {" alice@example.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // The two passwords are equal, so a problem reported here can only concern the address.
        const std::optional<QString> problem = AccountOperations::accountInputProblem(
            QString::fromLatin1(c.email), QStringLiteral("pw"), QStringLiteral("pw"));
        EXPECT_EQ(problem, c.valid ? std::nullopt : std::optional<QString>(LocaleKey::EmailFormatError))
            << c.email;
    }
    // The comparison is case-sensitive: "pw" and "pW" do not match.
    EXPECT_EQ(AccountOperations::accountInputProblem(QStringLiteral("a@example.com"), QStringLiteral("pw"),
                                                     QStringLiteral("pW")),
              QString::fromLatin1(LocaleKey::PasswordNotMatch));
    // The address is checked first.
    EXPECT_EQ(AccountOperations::accountInputProblem(QStringLiteral("nope"), QStringLiteral("a"),
                                                     QStringLiteral("b")),
              QString::fromLatin1(LocaleKey::EmailFormatError));
}

} // namespace
} // namespace kavira
