// kavira-cli as a user runs it, against the real kavira-service: its exit statuses 0/1/2/3/4/64,
// and the master password never appearing in its output or log.
#include "VaultFixture.h"
#include "support/LiveService.h"
#include "support/PythonCsv.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavira {
namespace {

const QString kPassword = QStringLiteral("Sesame-7 open");

// One finished run. A status of -1 means that the program did not end normally, for instance in a
// crash; an exit code is never negative, so the two cannot be confused.
struct CliRun
{
    int status = -1;
    QString out;
    QString err;
};

// Each test has a service object of its own and an empty temporary home, and drives the program as
// a separate process. A later run finds what an earlier one stored in that home or at the service.
class CliAgainstService : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifndef KAVIRA_CLI_BINARY
        // A skip here returns from SetUp() and keeps the test body from running, so the empty
        // results that cli() gives in such a build are never checked.
        GTEST_SKIP() << "kavira-cli is not part of this build";
#endif
        if (!test::LiveService::available()) {
            GTEST_SKIP() << "kavira-service is not part of this build";
        }
        ASSERT_TRUE(service.start()) << service.error().toStdString();
    }

    // A user's fresh environment: own HOME and XDG folders, the service configured through the
    // environment, the master password in KAVIRA_MASTER_PASSWORD unless told otherwise.
    QProcessEnvironment environment(const std::optional<QString>& password = kPassword) const
    {
        // Starts empty and takes over PATH alone, so settings in the shell that runs the tests,
        // such as another KAVIRA_MASTER_PASSWORD, are not passed on from here.
        QProcessEnvironment bare;
        bare.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        QProcessEnvironment env = test::isolatedEnvironment(m_home.path(), bare);
        env.insert(QStringLiteral("KAVIRA_SERVICE_URL"), service.baseUrl());
        env.insert(QStringLiteral("KAVIRA_SIGNATURE_SECRET_FILE"), service.secretFile());
        if (password) {
            env.insert(QStringLiteral("KAVIRA_MASTER_PASSWORD"), *password);
        }
        return env;
    }

    CliRun cli(const QStringList& arguments, const QProcessEnvironment& env)
    {
#ifdef KAVIRA_CLI_BINARY
        QProcess process;
        process.setProcessEnvironment(env);
        // No controlling terminal: a prompt for the password must fail, never wait for input.
        process.setChildProcessModifier([] { ::setsid(); });
        process.start(QStringLiteral(KAVIRA_CLI_BINARY), arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << arguments.join(' ').toStdString();
        CliRun run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                   QString::fromUtf8(process.readAllStandardOutput()),
                   QString::fromUtf8(process.readAllStandardError())};
        // Gathers the text of each run made through here, also of those whose result a test throws
        // away, for the password check at the end of AccountLifeAndExitStatuses.
        m_output += run.out + run.err;
        return run;
#else
        Q_UNUSED(arguments);
        Q_UNUSED(env);
        return {};
#endif
    }
    CliRun cli(const QStringList& arguments)
    {
        return cli(arguments, environment());
    }

    // Works out the name that the program gives to a vault: the MD5 of the lower-cased address as
    // 32 hex digits, then _kavira.db. The case in which an address is typed thus makes no
    // difference.
    QString vaultFile(const QString& email) const
    {
        const QByteArray key =
            QCryptographicHash::hash(email.toLower().toUtf8(), QCryptographicHash::Md5).toHex();
        return m_home.filePath(QStringLiteral(".local/share/Kavira/Kavira/databases/")) +
               QString::fromLatin1(key) + QStringLiteral("_kavira.db");
    }

    // Everything the user's folder holds as text (log files, preferences).
    QString filesText() const
    {
        QString text;
        // Hidden is needed to get into folders whose names start with a dot, such as .local, where
        // the program keeps its data.
        QDirIterator it(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QStringLiteral(".db"))) {
                continue;
            }
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                text += QString::fromUtf8(file.readAll());
            }
        }
        return text;
    }

    QString homePath() const
    {
        return m_home.path();
    }

    test::LiveService service;
    QString m_output;

private:
    QTemporaryDir m_home;
};

// An unreadable file and an empty one look the same here, so compare against a file that is known
// to have content: the export test has read its first file with Python before it uses this.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The permission bits without the file type: 0100600 from stat becomes 0600. A file that cannot be
// examined gives 0, which matches no mode the tests expect.
mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST_F(CliAgainstService, UsageErrors)
{
    EXPECT_EQ(cli({}).status, 64);
    EXPECT_EQ(cli({QStringLiteral("bogus")}).status, 64);
    EXPECT_EQ(cli({QStringLiteral("sign-in")}).status, 64);
    EXPECT_EQ(cli({QStringLiteral("activate"), QStringLiteral("a@example.com")}).status, 64);
    // There is no way to give the password as an argument.
    EXPECT_EQ(cli({QStringLiteral("sign-in"), QStringLiteral("a@example.com"), QStringLiteral("--password"),
                   QStringLiteral("x")})
                  .status,
              64);
    EXPECT_EQ(cli({QStringLiteral("--help")}).status, 0);

    // Not configured: a clear error before anything is sent.
    QProcessEnvironment unconfigured = environment();
    // Only the address is taken out; the password and the secret file are still set, so the error
    // can only be about the address.
    unconfigured.remove(QStringLiteral("KAVIRA_SERVICE_URL"));
    const CliRun noService = cli({QStringLiteral("sign-in"), QStringLiteral("a@example.com")}, unconfigured);
    EXPECT_EQ(noService.status, 64);
    EXPECT_TRUE(noService.err.contains(QStringLiteral("KAVIRA_SERVICE_URL"))) << noService.err.toStdString();
    const CliRun plainHttp = cli({QStringLiteral("--service"), QStringLiteral("http://vault.example.com"),
                                  QStringLiteral("sign-in"), QStringLiteral("a@example.com")});
    // KAVIRA_SERVICE_URL is still set here to the address that serves the other runs, so this
    // status shows that --service is used instead of it and that plain http to such a host is
    // refused.
    EXPECT_EQ(plainHttp.status, 64);

    // No password variable and no terminal.
    const CliRun noPassword =
        cli({QStringLiteral("sign-in"), QStringLiteral("a@example.com")}, environment(std::nullopt));
    // Needs both the missing variable and the setsid() in cli(): with a terminal the program could
    // ask for the password and wait.
    EXPECT_EQ(noPassword.status, 64);
    EXPECT_TRUE(noPassword.err.contains(QStringLiteral("KAVIRA_MASTER_PASSWORD")));

    // Refused before sending: the address does not match the pattern.
    EXPECT_EQ(cli({QStringLiteral("create-account"), QStringLiteral("not-an-address")}).status, 64);
}

// Each step needs the state left by the one before, from the creation to the log-out. Status 1 is
// a refusal by the service, 2 a network failure, 3 a vault that does not accept the password, 4 an
// account not yet activated.
TEST_F(CliAgainstService, AccountLifeAndExitStatuses)
{
    const QString email = QStringLiteral("grace@example.com");

    const CliRun created =
        cli({QStringLiteral("create-account"), email, QStringLiteral("--hint"), QStringLiteral("door word")});
    EXPECT_EQ(created.status, 0) << created.err.toStdString();
    // The same address again: refused by the service, its message on standard error.
    const CliRun again = cli({QStringLiteral("create-account"), email});
    EXPECT_EQ(again.status, 1);
    EXPECT_FALSE(again.err.trimmed().isEmpty());

    const CliRun notActive = cli({QStringLiteral("sign-in"), email});
    EXPECT_EQ(notActive.status, 4);
    EXPECT_TRUE(notActive.err.contains(QStringLiteral("activate"))) << notActive.err.toStdString();

    EXPECT_EQ(cli({QStringLiteral("activate"), email, QStringLiteral("000000")}).status, 1);
    const QString code = service.activationCode(email);
    ASSERT_EQ(code.size(), 6);
    const CliRun activated = cli({QStringLiteral("activate"), email, code});
    EXPECT_EQ(activated.status, 0) << activated.err.toStdString();
    // No sign-in was run since the activation, so the activation itself has gone on to create the
    // vault.
    EXPECT_TRUE(QFile::exists(vaultFile(email)));

    // Only this run gets the other password. The service turns it down, hence 1 and not the 3 of a
    // vault mismatch.
    QProcessEnvironment wrong = environment(QStringLiteral("not it"));
    EXPECT_EQ(cli({QStringLiteral("sign-in"), email}, wrong).status, 1);
    const CliRun unlocked = cli({QStringLiteral("sign-in"), email});
    EXPECT_EQ(unlocked.status, 0) << unlocked.err.toStdString();
    EXPECT_TRUE(unlocked.out.contains(QStringLiteral("unlocked")));

    // The service accepts, the local vault does not: status 3 with the hint.
    const QString other =
        QString::fromLatin1(QCryptographicHash::hash("something else", QCryptographicHash::Sha256).toHex());
    // Puts the SHA-256 of another text in place of the stored password value, while the service
    // still knows the right password. The hint expected in the message is the one given at the
    // creation.
    test::RawDb(vaultFile(email))
        .exec(QStringLiteral("UPDATE Setting SET SettingValue = '%1' WHERE SettingName = 'Password'")
                  .arg(other));
    const CliRun mismatch = cli({QStringLiteral("sign-in"), email});
    EXPECT_EQ(mismatch.status, 3);
    EXPECT_TRUE(mismatch.err.contains(QStringLiteral("username or password error. hit is door word")))
        << mismatch.err.toStdString();

    EXPECT_EQ(cli({QStringLiteral("lock")}).status, 0);
    EXPECT_TRUE(QFile::exists(vaultFile(email)));
    EXPECT_EQ(cli({QStringLiteral("log-out")}).status, 0);
    EXPECT_FALSE(QFile::exists(vaultFile(email)));

    // The service gone: a network failure.
    service.stop();
    const CliRun offline = cli({QStringLiteral("sign-in"), email});
    EXPECT_EQ(offline.status, 2);
    EXPECT_FALSE(offline.err.trimmed().isEmpty());

    // The master password never shows, neither in the output nor in any file but the vault.
    EXPECT_FALSE(m_output.contains(kPassword));
    EXPECT_FALSE(filesText().contains(kPassword));
    EXPECT_FALSE(filesText().contains(service.secret()));
}

TEST_F(CliAgainstService, ExportWritesTheSameRowsToTheExportFolderAFileOrStandardOutput)
{
    const QString email = QStringLiteral("ada@example.com");
    ASSERT_EQ(cli({QStringLiteral("create-account"), email}).status, 0);
    ASSERT_EQ(cli({QStringLiteral("activate"), email, service.activationCode(email)}).status, 0);
    const CliRun folder = cli({QStringLiteral("add-folder"), QStringLiteral("Bank")});
    ASSERT_EQ(folder.status, 0) << folder.err.toStdString();
    QProcessEnvironment withPassword = environment();
    // A comma, quotation marks and a line break all need quoting in CSV, so this one value tries
    // them together. It travels in the environment of this run alone; the second item has no
    // password and exports an empty field.
    withPassword.insert(QStringLiteral("KAVIRA_ITEM_PASSWORD"), QStringLiteral("p,\"w\"\r\n1"));
    ASSERT_EQ(cli({QStringLiteral("add-item"), QStringLiteral("--folder"), folder.out.trimmed(),
                   QStringLiteral("--title"), QStringLiteral("Savings"), QStringLiteral("--login"),
                   QStringLiteral("ada")},
                  withPassword)
                  .status,
              0);
    ASSERT_EQ(cli({QStringLiteral("add-item"), QStringLiteral("--folder"), QStringLiteral("0"),
                   QStringLiteral("--title"), QStringLiteral("メール")})
                  .status,
              0);

    // Into the export folder, named after the time; the path is all that is printed.
    const CliRun exported = cli({QStringLiteral("export")});
    ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
    const QString path = exported.out.trimmed();
    EXPECT_TRUE(path.startsWith(homePath() + QStringLiteral("/Documents/Kavira/"))) << path.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.csv$"))
                    .match(path)
                    .hasMatch())
        << path.toStdString();
    EXPECT_EQ(modeOf(path), 0600u);
    QString error;
    // A reader independent of the program's own writer, so that a quoting mistake cannot cancel
    // itself out.
    const std::optional<QList<QStringList>> rows = test::readCsvWithPython(path, &error);
    ASSERT_TRUE(rows) << error.toStdString();
    // The item without a folder comes first although it was added last. Its folder icon and colour
    // are the text "null", and its own icon is the first character of the title: メ for メール, as S
    // for Savings.
    const QList<QStringList> expected{
        {"Folder Icon", "Folder Color", "Folder name", "Icon", "Color", "Title", "Login name", "Password",
         "URL", "Note 1", "Note 2", "Note 3", "Status"},
        {"null", "null", "No Folder", "メ", "42A5F5", "メール", "", "", "", "", "", "", ""},
        {"B", "42A5F5", "Bank", "S", "42A5F5", "Savings", "ada", "p,\"w\"\r\n1", "", "", "", "", ""},
    };
    EXPECT_EQ(*rows, expected);

    // The same bytes into a file of the user's choice, and to standard output alone.
    const QString chosen = homePath() + QStringLiteral("/backup.csv");
    const CliRun toFile = cli({QStringLiteral("export"), QStringLiteral("--output"), chosen});
    ASSERT_EQ(toFile.status, 0) << toFile.err.toStdString();
    EXPECT_EQ(toFile.out.trimmed(), chosen);
    EXPECT_EQ(bytesOf(chosen), bytesOf(path));
    EXPECT_EQ(modeOf(chosen), 0600u);
#ifdef KAVIRA_CLI_BINARY
    // Run without cli(), which decodes the output to a QString; this comparison needs the bytes as
    // they were written.
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(KAVIRA_CLI_BINARY),
                  {QStringLiteral("export"), QStringLiteral("--output=-")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.readAllStandardOutput(), bytesOf(path));
#endif

    // A folder in the way: a local failure that leaves nothing behind.
    const QString blocked = homePath() + QStringLiteral("/taken");
    // A folder bearing the name of the file makes the write fail whatever rights the tests run
    // with; a read-only folder would not stop root.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/x.csv")));
    const CliRun refused =
        cli({QStringLiteral("export"), QStringLiteral("--output"), blocked + QStringLiteral("/x.csv")});
    EXPECT_EQ(refused.status, 74);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("cannot write"))) << refused.err.toStdString();
    // Hidden is part of the filter so that a left-over temporary file with a leading dot would
    // show up. The x.csv in the list is the folder made above.
    EXPECT_EQ(QDir(blocked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("x.csv")});
    EXPECT_TRUE(refused.out.isEmpty());
}

} // namespace
} // namespace kavira
