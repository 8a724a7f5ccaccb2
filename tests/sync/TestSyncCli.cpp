// kavira-cli carries a vault from one machine's folder to another's through the real service:
// folders, entries, pictures and voice notes made on one arrive on the other, changes go back, and
// the listings read as documented.
#include "CliMachine.h"
#include "support/LiveService.h"
#include "support/QtPrinting.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kavira::test;

namespace {

// Drives the command-line program as a user would, against a service started for the test. Each
// CliMachine stands for one computer: ok returns the output of a command, json parses it, and run
// gives the exit status and error text of one that may fail. The ids printed by one command are
// the arguments of the next, so the order of the steps matters. The account must be created and
// then activated before a vault command runs. The first test follows one entry through its life on
// two machines; the second checks refusals and their exit codes.
const QString kEmail = QStringLiteral("cli.owner@example.com");
const QString kPassword = QStringLiteral("cli master password");

// A file that cannot be opened yields "<missing>", not empty bytes, so a failed comparison shows
// that the file was absent and not merely empty.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE needs a function returning void, and it leaves only this helper: the calling test
// goes on. The QFile closes on return, so the bytes are written out before a command reads the
// file.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Returns the first record with this name. With no match the object is empty, and its values then
// read as 0 or an empty text.
QJsonObject named(const QJsonArray& records, const QString& name)
{
    for (const QJsonValue& record : records) {
        if (record.toObject().value("name").toString() == name) {
            return record.toObject();
        }
    }
    return {};
}

} // namespace

class SyncCli : public ::testing::Test
{
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests can rely on
    // a started service.
    void SetUp() override
    {
        if (!CliMachine::available()) {
            GTEST_SKIP() << "kavira-cli is not part of this build";
        }
        if (!LiveService::available()) {
            GTEST_SKIP() << "kavira-service is not part of this build";
        }
        ASSERT_TRUE(service.start()) << service.error().toStdString();
    }

    // GoogleTest builds a new fixture for each test, so each has its own service object and both
    // tests can create the account kEmail.
    LiveService service{LiveService::ClientConfig::Install};
};

TEST_F(SyncCli, CarriesAVaultFromOneMachineToAnother)
{
    CliMachine first(service, kPassword);
    CliMachine second(service, kPassword);
    first.ok({"create-account", kEmail});
    first.ok({"activate", kEmail, service.activationCode(kEmail)});

    // First machine: a folder and an entry with a picture and a voice note.
    QByteArray picture("\x89PNG\r\n\x1a\n", 8);
    picture += QByteArray(20000, 'p');
    // The length 12 is needed because the data begins with zero bytes; without it the array would
    // end at once. The literal is split after \x18 because the f of ftyp is a hexadecimal digit
    // and would join the escape.
    const QByteArray voice = QByteArray("\x00\x00\x00\x18"
                                        "ftypM4A ",
                                        12) +
                             QByteArray(15000, 'v');
    writeBytes(first.file("picture.png"), picture);
    writeBytes(first.file("voice.m4a"), voice);
    const QString work = first.ok({"add-folder", "Work"});
    // The password is passed apart from the options: add-item has no --password, as the other test
    // checks.
    const QString mail =
        first.ok({"add-item", "--folder", work, "--title", "Mail", "--login", "me@example.com", "--url",
                  "https://mail.example.com", "--other1", "first note", "--picture",
                  first.file("picture.png"), "--voice-note", first.file("voice.m4a")},
                 "s3cret!");
    const QJsonObject folder = named(first.json({"folders", "--json"}), "Work");
    EXPECT_EQ(folder.value("itemCount").toInt(), 1);
    EXPECT_TRUE(folder.value("id").isDouble()); // a number, not a text
    EXPECT_EQ(folder.value("id").toInteger(), work.toLongLong());
    // Splitting an empty text also gives one element, so the size alone does not prove that an
    // entry was listed; the comparison of the columns does.
    const QStringList lines = first.ok({"items", work}).split('\n');
    ASSERT_EQ(lines.size(), 1);
    // Only the first seven columns are compared; further ones may follow.
    EXPECT_EQ(lines[0].split('\t').mid(0, 7),
              QStringList({mail, work, "1", "1", "Mail", "me@example.com", "https://mail.example.com"}));

    // Second machine, empty: one synchronisation brings everything.
    EXPECT_EQ(second.ok({"--verbose", "sync", "--email", kEmail}).split('\n').last(), "Sync complete.");
    const QJsonObject there = named(second.json({"folders", "--json"}), "Work");
    ASSERT_FALSE(there.isEmpty());
    // Ids belong to one machine's database, so the second machine's are looked up by name. From
    // here workThere and mailThere go to second, work and mail to first.
    const QString workThere = QString::number(there.value("id").toInteger());
    const QJsonArray items = second.json({"items", workThere, "--json"});
    ASSERT_EQ(items.size(), 1);
    const QJsonObject entry = items[0].toObject();
    EXPECT_EQ(entry.value("name").toString(), "Mail");
    EXPECT_EQ(entry.value("folderId").toInteger(), workThere.toLongLong());
    EXPECT_FALSE(entry.contains("password")); // listings never show it
    const QString mailThere = QString::number(entry.value("id").toInteger());
    const QJsonObject shown =
        QJsonDocument::fromJson(second.ok({"show", mailThere, "--json"}).toUtf8()).object();
    EXPECT_FALSE(shown.contains("password"));
    EXPECT_EQ(shown.value("isImage").toInt(), 1);
    EXPECT_EQ(shown.value("isAudio").toInt(), 1);
    EXPECT_EQ(shown.value("other1").toString(), "first note");
    const QJsonObject revealed =
        QJsonDocument::fromJson(second.ok({"show", mailThere, "--json", "--show-password"}).toUtf8())
            .object();
    EXPECT_EQ(revealed.value("password").toString(), "s3cret!");
    second.ok({"attachment", mailThere, "image", second.file("out.png")});
    second.ok({"attachment", mailThere, "audio", second.file("out.m4a")});
    EXPECT_EQ(bytesOf(second.file("out.png")), picture);
    EXPECT_EQ(bytesOf(second.file("out.m4a")), voice);
    struct stat info
    {
    };
    // The exported picture lies unencrypted on the disk, so only its owner may read and write it.
    // The mask 0777 drops the file type bits from st_mode.
    ASSERT_EQ(::stat(second.file("out.png").toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Changes on the second machine reach the first.
    second.ok({"edit-item", mailThere, "--title", "Mail (work)"});
    second.ok({"edit-folder", workThere, "--name", "Office", "--color", "#1e88e5", "--icon", "O"});
    const QString bank = second.ok({"add-item", "--folder", "0", "--title", "Bank"}, "pin");
    second.ok({"trash", mailThere});
    const QJsonObject office = named(first.json({"folders", "--json"}), "Office");
    // The colour is given as "#1e88e5" and listed without the # and in capitals.
    EXPECT_EQ(office.value("color").toString(), "1E88E5");
    EXPECT_EQ(office.value("icon").toString(), "O");
    // The folder's only entry is in the trash, and the count leaves it out.
    EXPECT_EQ(office.value("itemCount").toInt(), 0);
    // Folder -1 lists the trash and folder 0 the entries without a folder.
    const QJsonArray trash = first.json({"items", "-1", "--json"});
    ASSERT_EQ(trash.size(), 1);
    EXPECT_EQ(trash[0].toObject().value("name").toString(), "Mail (work)");
    EXPECT_EQ(trash[0].toObject().value("status").toInt(), 2);
    const QJsonArray unfiled = first.json({"items", "0", "--json"});
    ASSERT_EQ(unfiled.size(), 1);
    EXPECT_EQ(unfiled[0].toObject().value("name").toString(), "Bank");

    // Deleted for good on the first: gone from the second's trash, its files too.
    first.ok({"delete", mail});
    EXPECT_EQ(second.ok({"items", "-1"}), "");
    // Uses run because the command must fail, and a refused export must not leave an output file
    // behind.
    const CliRun noPicture = second.run({"attachment", mailThere, "image", second.file("again.png")});
    EXPECT_EQ(noPicture.status, 64);
    EXPECT_FALSE(QFile::exists(second.file("again.png")));
    Q_UNUSED(bank);
}

TEST_F(SyncCli, BadArgumentsAreUsageErrors)
{
    CliMachine machine(service, kPassword);
    machine.ok({"create-account", kEmail});
    machine.ok({"activate", kEmail, service.activationCode(kEmail)});
    // This entry is not in the trash and has no picture, which the delete, restore and attachment
    // cases below depend on.
    const QString id = machine.ok({"add-item", "--folder", "0", "--title", "Only"});
    struct Case
    {
        QStringList arguments;
        const char* message;
    };
    // Each message is a fragment looked for in the error output, so the words around it may
    // change. The cases share one vault, and none may alter it.
    const Case cases[] = {
        {{"items"}, "items takes FOLDER-ID"},
        {{"items", "abc"}, "FOLDER-ID must be a number"},
        {{"items", "42"}, "there is no folder 42"},
        {{"add-item", "--title", "T"}, "add-item needs --folder"},
        {{"add-item", "--folder", "0", "--title", "T", "--password", "x"}, "unknown option --password"},
        {{"edit-folder", "1"}, "edit-folder needs --name"},
        {{"edit-folder", "1", "--name", "N", "--color", "red"}, "six hexadecimal digits"},
        {{"show", "9999"}, "there is no entry 9999"},
        {{"delete", id}, "only an entry in the trash"},
        {{"restore", id}, "not in the trash"},
        {{"attachment", id, "video", "x"}, "image or audio"},
        {{"attachment", id, "image", "x"}, "has no picture"},
    };
    for (const Case& c : cases) {
        const CliRun result = machine.run(c.arguments);
        EXPECT_EQ(result.status, 64) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
    }
    // The arguments are well formed but the picture cannot be read, so the status is 74 (an
    // input/output error in sysexits.h) and not 64 (a usage error).
    const CliRun missing =
        machine.run({"add-item", "--folder", "0", "--title", "T", "--picture", "/no/such.png"});
    EXPECT_EQ(missing.status, 74);
    // The one entry is "Only"; this covers the refused add-item cases above as well as the missing
    // picture.
    EXPECT_EQ(machine.json({"items", "0", "--json"}).size(), 1); // nothing was added
}
