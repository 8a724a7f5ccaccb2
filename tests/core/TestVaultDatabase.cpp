/*
 * Follows a user's vault file through its life: the path derived from the user name, creation with
 * schema and default settings, shared opening, closing, refusal of unusable files and deletion. It
 * also checks the worker thread that runs the SQL jobs. Requests are coroutine tasks, driven to
 * their end by run() or, where an error is due, by expectThrows(), while raw() gives direct access
 * to the file beside the vault's own connection. Session, vault and preferences are process-wide
 * singletons, so a test that signs in somebody else signs the usual user in again before it ends.
 */
#include "VaultFixture.h"
#include "session/NotSignedIn.h"
#include "session/SignedInUser.h"
#include "shell/AppPaths.h"
#include "store/SqlWorker.h"
#include "store/StoreError.h"
#include "store/VaultTime.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <numeric>
#include <vector>

using namespace kavira;
using namespace kavira::test;

namespace {

// Independent values: `printf %s '...' | openssl dgst -sha256` / `-md5`.
const QString kPasswordSha256 =
    QStringLiteral("c4bbcb1fbec99d65bf59d85c8cb62ee2db963f0fe106f483d9afa73bd4e39a8a");
const QString kAliceKey = QStringLiteral("c160f8cc69a4f0bf2b0362752353d060"); // "alice@example.com"

// Global because a Qt message handler is a plain function pointer and cannot capture a local list.
QStringList debugLines;
void collectDebug(QtMsgType, const QMessageLogContext&, const QString& message)
{
    debugLines.append(message);
}

} // namespace

class VaultDatabaseTest : public VaultFixture
{
};

TEST_F(VaultDatabaseTest, FilePathUsesLowerCasedUserKeyInTheDatabasesFolder)
{
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                             QStringLiteral("/databases/") + kAliceKey + QStringLiteral("_kavira.db");
    // Both spellings fold to the same lower-case address before hashing, so one literal key serves
    // for both.
    EXPECT_EQ(VaultDatabase::databaseFilePath(QStringLiteral("Alice@Example.com")), expected);
    EXPECT_EQ(VaultDatabase::databaseFilePath(QStringLiteral("ALICE@EXAMPLE.COM")), expected);
    EXPECT_EQ(AppPaths::databasesDirectory(),
              QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                  QStringLiteral("/databases"));
}

TEST_F(VaultDatabaseTest, NewVaultHasTheSchemaAndElevenDefaultSettings)
{
    // The two clock readings enclose raw(), which brings the vault into being, so the creation
    // time stored in the settings must lie between them.
    const double before = nowSeconds();
    RawDb& db = raw();
    const double after = nowSeconds();

    // Version 1 is the three tables below; version 2 adds the pending attachment file changes
    // (TestAttachmentCommit).
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 2);
    // Ordering by rowid gives the tables in the order they were created, which the indexes below
    // rely on. The name filter drops SQLite's own sqlite_sequence table, which AUTOINCREMENT
    // brings with it.
    const QList<QVariantMap> tables =
        db.rows(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                               "'sqlite_%' ORDER BY rowid"));
    ASSERT_EQ(tables.size(), 4);
    EXPECT_EQ(tables[3].value("name").toString(), QStringLiteral("PendingAttachmentFile"));
    // SQLite keeps the text of the CREATE statement without its closing semicolon, so one is
    // added. The comparison is by text: even a changed space between columns fails it.
    EXPECT_EQ(tables[0].value("sql").toString() + QLatin1Char(';'),
              QStringLiteral(
                  "CREATE TABLE PassClass (PassClassID integer PRIMARY KEY AUTOINCREMENT,PassClassName "
                  "text,PassClassLastUpdate date,PassClassGUID text, PassClassOrder integer DEFAULT NULL, "
                  "PassClassColor VARCHAR(10) DEFAULT NULL, PassClassIcon VARCHAR(10) DEFAULT NULL, Status "
                  "integer DEFAULT 1);"));
    EXPECT_EQ(
        tables[1].value("sql").toString() + QLatin1Char(';'),
        QStringLiteral(
            "CREATE TABLE PassItem (PassItemID integer PRIMARY KEY AUTOINCREMENT,PassItemName "
            "text,PassItemClassID "
            "integer,PassItemLoginName text,PassItemPassword text,PassItemURL text,PassItemOther1 "
            "text,PassItemOther2 text,PassItemOther3 text,PassItemImage date, PassItemIsImage integer "
            "DEFAULT 0, "
            "PassItemAudio date, PassItemIsAudio integer DEFAULT 0,PassItemPhoto date, PassItemIsPhoto "
            "integer "
            "DEFAULT 0, PassItemLastUpdate date,PassItemGUID text, PassItemOrder integer DEFAULT NULL, "
            "PassItemColor VARCHAR(10) DEFAULT NULL, PassItemIcon VARCHAR(10) DEFAULT NULL, Status integer "
            "DEFAULT 1);"));
    EXPECT_EQ(tables[2].value("sql").toString() + QLatin1Char(';'),
              QStringLiteral("CREATE TABLE Setting (SettingID integer PRIMARY KEY AUTOINCREMENT,SettingName "
                             "text,SettingValue text,SettingEncrypt boolean,LastUpdate date);"));

    // typeof() tells how SQLite itself stores the value; toString() alone would make a blob and a
    // text look alike.
    const QList<QVariantMap> settings =
        db.rows(QStringLiteral("SELECT SettingID, SettingName, SettingValue, typeof(SettingValue) AS t, "
                               "SettingEncrypt, LastUpdate FROM "
                               "Setting ORDER BY SettingID"));
    // The array order is the expected insertion order. An invalid QVariant, as for LastBackupTime,
    // stands for SQL NULL, and such a row skips the type and text checks.
    const struct
    {
        const char* name;
        QVariant value;
        int encrypt;
    } expected[] = {
        {"Password", kPasswordSha256, 1},
        {"Version", QStringLiteral("1.0"), 0},
        {"Rule", QStringLiteral("1"), 0},
        {"Conflict", QStringLiteral("0"), 0},
        {"IsLocalPassword", QStringLiteral("1"), 0},
        {"IsFastLogin", QStringLiteral("1"), 0},
        {"AutoDestruct", QStringLiteral("0"), 0},
        {"AutoDestruct_Times", QStringLiteral("0"), 0},
        {"LastBackupTime", QVariant(), 0},
        {"PasswordHint", QString(), 1},
        {"DefaultColor", QStringLiteral("42A5F5"), 0},
    };
    ASSERT_EQ(settings.size(), 11);
    const double created = settings[0].value("LastUpdate").toDouble();
    // The microsecond of slack on either side tolerates rounding in the stored time.
    EXPECT_GE(created, before - 0.000001);
    EXPECT_LE(created, after + 0.000001);
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(expected[i].name);
        // AUTOINCREMENT counts from 1, so Password at index 0 has ID 1 and DefaultColor at index
        // 10 has ID 11.
        EXPECT_EQ(settings[i].value("SettingID").toInt(), i + 1);
        EXPECT_EQ(settings[i].value("SettingName").toString(), QString::fromLatin1(expected[i].name));
        EXPECT_EQ(settings[i].value("SettingValue").isNull(), expected[i].value.isNull());
        if (!expected[i].value.isNull()) {
            EXPECT_EQ(settings[i].value("t").toString(), QStringLiteral("text"));
            EXPECT_EQ(settings[i].value("SettingValue").toString(), expected[i].value.toString());
        }
        EXPECT_EQ(settings[i].value("SettingEncrypt").toInt(), expected[i].encrypt);
        // Compared exactly, without slack: all eleven rows must carry one and the same timestamp,
        // not a clock reading per row.
        EXPECT_EQ(settings[i].value("LastUpdate").toDouble(), created);
    }
}

TEST_F(VaultDatabaseTest, VaultWithoutSignedInUserFailsAndOpenDoesNothing)
{
    AppState::instance().reset();
    expectThrows<NotSignedIn>(VaultDatabase::instance().vault());
    // Counted after the refused vault() call, so the comparison covers openVault() alone. Without
    // a user that call returns quietly, where vault() throws.
    const int opens = SqlConnection::openCount();
    run(VaultDatabase::instance().openVault());
    EXPECT_EQ(SqlConnection::openCount(), opens);
    EXPECT_FALSE(VaultDatabase::instance().isOpen());
    EXPECT_FALSE(QFileInfo::exists(VaultDatabase::databaseFilePath(kUser)));
}

TEST_F(VaultDatabaseTest, OverlappingRequestsOpenTheFileOnce)
{
    // The counter is static and other tests open connections too, so only the difference means
    // anything.
    const int opens = SqlConnection::openCount();
    // Started together: the later ones arrive while the first open is still on the worker.
    QCoro::Task<VaultHandle> first = VaultDatabase::instance().vault();
    // A QCoro task starts running when it is called, not when it is awaited, so all three requests
    // are under way before the first run() below.
    QCoro::Task<void> open = VaultDatabase::instance().openVault();
    QCoro::Task<VaultHandle> second = VaultDatabase::instance().vault();
    const VaultHandle a = run(std::move(first));
    run(std::move(open));
    const VaultHandle b = run(std::move(second));
    // Asked for after the open has finished, so this covers reuse of an open vault, not just
    // joining a pending open.
    const VaultHandle c = run(VaultDatabase::instance().vault());
    EXPECT_EQ(SqlConnection::openCount() - opens, 1);
    EXPECT_EQ(a.connectionId(), b.connectionId());
    EXPECT_EQ(a.connectionId(), c.connectionId());
}

TEST_F(VaultDatabaseTest, UserNamesDifferingInCaseShareVaultAndUserDirectory)
{
    // A new vault has '1' for Rule, so finding 'marker' later proves that the same file was opened
    // again.
    raw().exec(QStringLiteral("UPDATE Setting SET SettingValue = 'marker' WHERE SettingName = 'Rule'"));
    const QString directory = SignedInUser::directory();
    // Closed so that the next sign-in has to find the file by its user name instead of meeting a
    // connection that is still open.
    run(VaultDatabase::instance().closeVault());

    signIn(QStringLiteral("ALICE@example.COM"), kPassword);
    const VaultHandle vault = run(VaultDatabase::instance().vault());
    const QList<SqlRow> rows =
        run(vault.query(QStringLiteral("SELECT SettingValue FROM Setting WHERE SettingName = 'Rule'")));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("SettingValue")).toString(), QStringLiteral("marker"));
    EXPECT_EQ(SignedInUser::directory(), directory);
    EXPECT_EQ(directory, AppPaths::documentsDirectory() + QStringLiteral("/Kavira/") + kAliceKey);
    EXPECT_TRUE(QFileInfo(directory).isDir());
}

TEST_F(VaultDatabaseTest, UserDirectoryWithoutStoredUserNameIsTheKaviraFolderUncreated)
{
    // The directory follows the user name stored in the preferences; without one, only the base
    // folder is left, with no key below it.
    Preferences::instance().removeLastUserName();
    const QString base = AppPaths::documentsDirectory() + QStringLiteral("/Kavira");
    // Removed first, so that the check below can tell whether asking for the directory creates it.
    QDir(base).removeRecursively();
    EXPECT_EQ(SignedInUser::directory(), base);
    EXPECT_FALSE(QFileInfo::exists(base));
    EXPECT_FALSE(Preferences::instance().lastUserName().has_value());
}

TEST_F(VaultDatabaseTest, FailedOpenLeavesNoHandleAndTheNextRequestRetries)
{
    const QString path = VaultDatabase::databaseFilePath(kUser);
    // Opening a QFile for writing does not create parent folders, and no vault has been opened
    // here that would have made this one.
    QDir().mkpath(QFileInfo(path).path());
    {
        // The inner block closes the file, so all 4096 bytes are on disk before SQLite looks at
        // them. They lack SQLite's file header, which is what makes the open fail.
        QFile garbage(path);
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
    }
    const std::string message = expectThrows<StoreError>(VaultDatabase::instance().vault());
    // These words are from SQLite's own error text, so StoreError must carry the engine's message
    // along.
    EXPECT_NE(message.find("not a database"), std::string::npos) << message;
    EXPECT_FALSE(VaultDatabase::instance().isOpen());
    EXPECT_EQ(QFileInfo(path).size(), 4096); // left as it was

    // With the bad file gone the next request must start afresh; a remembered failed open would
    // give the same error again.
    ASSERT_TRUE(QFile::remove(path));
    const VaultHandle vault = run(VaultDatabase::instance().vault());
    EXPECT_TRUE(VaultDatabase::instance().isOpen());
    EXPECT_EQ(run(vault.query(QStringLiteral("SELECT SettingID FROM Setting"))).size(), 11);
}

TEST_F(VaultDatabaseTest, VaultOfAnUnknownVersionIsRefusedUntouched)
{
    // This connection is separate from the vault's, so it still works after closeVault() and can
    // alter the file and inspect it.
    RawDb& db = raw();
    run(VaultDatabase::instance().closeVault());
    // One above the current version 2, as a later program might leave it.
    db.exec(QStringLiteral("PRAGMA user_version = 3"));
    expectThrows<StoreError>(VaultDatabase::instance().vault());
    // The refused open must neither set the version back nor touch the rows.
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 3);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Setting")).toInt(), 11);
}

TEST_F(VaultDatabaseTest, HandleBorrowedBeforeCloseFailsInsteadOfWriting)
{
    const VaultHandle vault = run(VaultDatabase::instance().vault());
    run(VaultDatabase::instance().closeVault());
    EXPECT_FALSE(VaultDatabase::instance().isOpen());
    // The handle stays bound to the connection it was borrowed from, so once that is closed its
    // statements fail.
    expectThrows<StoreError>(vault.execute(QStringLiteral("DELETE FROM Setting")));
    const VaultHandle reopened = run(VaultDatabase::instance().vault());
    // Reopening makes a new connection with its own id; the old handle does not come back to life.
    // The eleven rows below show that the DELETE did not reach the file.
    EXPECT_NE(reopened.connectionId(), vault.connectionId());
    EXPECT_EQ(run(reopened.query(QStringLiteral("SELECT SettingID FROM Setting"))).size(), 11);
}

TEST_F(VaultDatabaseTest, SignInOfAnotherUserWithoutCloseNeverUsesTheOldVault)
{
    // Called only for its effect: Alice's vault exists and is open when Bob signs in.
    raw();
    signIn(QStringLiteral("bob@example.com"), QStringLiteral("bob's password"));
    const VaultHandle vault = run(VaultDatabase::instance().vault());
    const QList<SqlRow> rows =
        run(vault.query(QStringLiteral("SELECT SettingValue FROM Setting WHERE SettingName = 'Password'")));
    ASSERT_EQ(rows.size(), 1);
    // The Password row holds the SHA-256 of the master password, so a value other than Alice's
    // shows that Bob's vault was read.
    EXPECT_NE(rows[0].value(QStringLiteral("SettingValue")).toString(), kPasswordSha256);
    // Must run while Bob is still signed in, since the call takes no name and works on the current
    // user's file.
    run(VaultDatabase::instance().deleteVaultFile());
    EXPECT_FALSE(QFileInfo::exists(VaultDatabase::databaseFilePath(QStringLiteral("bob@example.com"))));
    signIn(kUser, kPassword);
}

// Bob signs in over Alice's open vault; while Alice's vault closes on the worker, the session
// changes again. The open must follow the session as it is after the wait, never the one before.
TEST_F(VaultDatabaseTest, SessionChangedWhileTheLastVaultClosesIsFollowed)
{
    const QString bob = QStringLiteral("bob@example.com");
    const QString carol = QStringLiteral("carol@example.com");
    const QString carolPassword = QStringLiteral("carol's password");
    const struct
    {
        const char* name;
        bool carolSignsIn; // otherwise the window is locked
    } cases[] = {{"locked", false}, {"carol signs in", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round needs Alice's vault open at the start, which is why the loop body ends by
        // signing her in again.
        run(VaultDatabase::instance().openVault());
        ASSERT_TRUE(VaultDatabase::instance().isOpen());
        signIn(bob, QStringLiteral("bob's password"));
        // The worker is held busy, so the close of Alice's vault waits behind this job.
        QSemaphore gate;
        // The semaphore starts at zero, so this job blocks the only worker until release(). Both
        // branches must release it before they wait for the pending task, or neither could finish.
        const QFuture<Outcome<void>> held = SqlWorker::instance().start([&gate] { gate.acquire(); });
        // Runs at once up to its first wait: it finds Alice's vault open under Bob's session and
        // asks for the close, which queues behind the blocked job.
        QCoro::Task<VaultHandle> pending = VaultDatabase::instance().vault();
        if (c.carolSignsIn) {
            // The session changes before the gate opens, so the change is certain to fall within
            // the wait.
            signIn(carol, carolPassword);
            gate.release();
            const VaultHandle vault = run(std::move(pending));
            const QList<SqlRow> rows = run(vault.query(
                QStringLiteral("SELECT SettingValue FROM Setting WHERE SettingName = 'Password'")));
            ASSERT_EQ(rows.size(), 1);
            // Carol's hash shows whose vault was opened: the request was made under Bob but has to
            // end with Carol's file.
            EXPECT_EQ(rows[0].value(QStringLiteral("SettingValue")).toString().toStdString(),
                      QCryptographicHash::hash(carolPassword.toUtf8(), QCryptographicHash::Sha256)
                          .toHex()
                          .toStdString());
            EXPECT_TRUE(QFileInfo::exists(VaultDatabase::databaseFilePath(carol)));
            run(VaultDatabase::instance().deleteVaultFile());
        } else {
            AppState::instance().setCurrentUser(std::nullopt);
            gate.release();
            expectThrows<NotSignedIn>(std::move(pending));
            // Alice's vault has still been closed, although no other was opened in its place.
            EXPECT_FALSE(VaultDatabase::instance().isOpen());
        }
        // Opening with the user seen before the wait would have created Bob's file, so its absence
        // is checked in both cases.
        EXPECT_FALSE(QFileInfo::exists(VaultDatabase::databaseFilePath(bob)));
        signIn(kUser, kPassword);
    }
}

TEST_F(VaultDatabaseTest, DeleteVaultFileClosesAndRemovesTheFileAndItsJournals)
{
    raw();
    const QString path = VaultDatabase::databaseFilePath(kUser);
    // Empty files are enough here, since the deletion goes by name. The vault's own work need not
    // have left any of the three behind.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        QFile companion(path + QLatin1String(suffix));
        ASSERT_TRUE(companion.open(QIODevice::WriteOnly));
    }
    run(VaultDatabase::instance().deleteVaultFile());
    EXPECT_FALSE(VaultDatabase::instance().isOpen());
    // The empty suffix is the database file itself.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        EXPECT_FALSE(QFileInfo::exists(path + QLatin1String(suffix))) << suffix;
    }
    // Without a stored user name there is nothing to delete, and no error.
    Preferences::instance().removeLastUserName();
    run(VaultDatabase::instance().deleteVaultFile());
}

TEST_F(VaultDatabaseTest, VaultFileExistsPrintsThePathFirst)
{
    // The list outlives a single test run, so a repeat would otherwise count old lines.
    debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
    const bool before = VaultDatabase::vaultFileExists(kUser);
    // Creates the file between the two questions. It runs under the collecting handler as well, so
    // the count of two below also requires that opening the vault prints nothing.
    raw();
    const bool after = VaultDatabase::vaultFileExists(QStringLiteral("alice@EXAMPLE.com"));
    // Put back before the checks: a failing ASSERT_EQ leaves the test at once and would keep the
    // collecting handler installed.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    ASSERT_EQ(debugLines.size(), 2);
    EXPECT_EQ(debugLines[0], QStringLiteral("DB path ") + VaultDatabase::databaseFilePath(kUser));
}

// The async model: jobs run on one worker thread, in posting order, and the caller resumes on its
// own thread with the job's result or its exception, type kept.
TEST(SqlWorker, RunsJobsInPostingOrderOffTheCallerAndResumesOnTheCaller)
{
    QThread* const caller = QThread::currentThread();
    std::vector<int> ran;
    std::atomic<bool> allOnWorker{true};
    std::vector<QCoro::Task<int>> tasks;
    for (int i = 0; i < 40; ++i) {
        // All 40 jobs are posted before the first result is awaited, so they really queue up and
        // their order is put to the test.
        tasks.push_back(SqlWorker::instance().run([i, caller, &ran, &allOnWorker] {
            if (QThread::currentThread() == caller || !SqlWorker::isWorkerThread()) {
                allOnWorker = false;
            }
            ran.push_back(i); // only the one worker thread writes
            return i * 2;
        }));
    }
    for (int i = 0; i < 40; ++i) {
        // The task is passed by value so that the coroutine owns it while suspended. The captures
        // live in the lambda object, not in the coroutine, so check must outlive the run() call,
        // as it does here.
        auto check = [&](QCoro::Task<int> task) -> QCoro::Task<int> {
            const int value = co_await task;
            EXPECT_EQ(QThread::currentThread(), caller);
            co_return value;
        };
        // Results are matched to their own job, not just to the order: job 5 must give 10.
        EXPECT_EQ(run(check(std::move(tasks[static_cast<size_t>(i)]))), i * 2);
    }
    EXPECT_TRUE(allOnWorker);
    std::vector<int> expected(40);
    std::iota(expected.begin(), expected.end(), 0);
    // Read only after all 40 tasks have finished, so the worker no longer writes to the vector. It
    // must hold 0 to 39 without gap or swap.
    EXPECT_EQ(ran, expected);
    EXPECT_FALSE(SqlWorker::isWorkerThread());
}

TEST(SqlWorker, JobExceptionReachesTheCallerWithItsType)
{
    // The lambda only throws, so without the written return type it would be deduced as void and
    // the task would carry no int.
    const std::string message = expectThrows<StoreError>(
        SqlWorker::instance().run([]() -> int { throw StoreError("disk on fire", 10); }));
    EXPECT_EQ(message, "disk on fire");
    // The worker carries on after a failed job.
    EXPECT_EQ(run(SqlWorker::instance().run([] { return 7; })), 7);
}

TEST_F(VaultDatabaseTest, PreferencesKeepTheUserNameOnDiskAtOnce)
{
    Preferences::instance().setLastUserName(QStringLiteral("carol@example.com"));
    // A second reader of the same store (the next start of the program) sees it without waiting
    // for this process to end.
    const QSettings reader(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kavira"),
                           QStringLiteral("Kavira"));
    EXPECT_EQ(reader.value(QStringLiteral("username")).toString(), QStringLiteral("carol@example.com"));
    EXPECT_EQ(Preferences::instance().lastUserName(), QStringLiteral("carol@example.com"));
    Preferences::instance().removeLastUserName();
    EXPECT_FALSE(Preferences::instance().lastUserName().has_value());
    const QSettings again(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kavira"),
                          QStringLiteral("Kavira"));
    // contains() tells a removed key from one that is merely set to an empty name.
    EXPECT_FALSE(again.contains(QStringLiteral("username")));
}
