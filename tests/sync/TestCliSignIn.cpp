// kavira-cli signs in once per vault and machine: the token is kept in the vault encrypted with the
// master password, later commands go on with it, a token the service refuses is renewed by exactly one
// sign-in, and a wrong master password never gets past the vault to the kept token. Counted in the
// real service's access log.
#include "CliMachine.h"
#include "RawDb.h"
#include "protect/FieldCipher.h"
#include "server/ApiResponse.h"
#include "server/ApiTransport.h"
#include "support/LiveService.h"
#include "support/TestSupport.h"
#include "sync/SyncStore.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

using namespace kavira;
using namespace kavira::test;

namespace {

const QString kEmail = QStringLiteral("once@example.com");
const QString kPassword = QStringLiteral("kept token master password");

// The requests of one kind among those served: "userLogin", "dataBase", ...
qsizetype countOf(const QStringList& served, const QString& name)
{
    return served.filter(QStringLiteral("/v2/api/apps/") + name).size();
}

} // namespace

class CliSignIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!CliMachine::available()) {
            GTEST_SKIP() << "kavira-cli is not part of this build";
        }
        if (!LiveService::available()) {
            GTEST_SKIP() << "kavira-service is not part of this build";
        }
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        machine = std::make_unique<CliMachine>(service, kPassword);
        machine->ok({"create-account", kEmail});
        machine->ok({"activate", kEmail, service.activationCode(kEmail)});
        service.takeRequests();
    }

    // The value kept in the vault's Setting table (as stored: encrypted).
    QString keptValue() const
    {
        const QList<QVariantMap> rows =
            RawDb(machine->databasePath(kEmail))
                .rows(QStringLiteral("SELECT SettingValue FROM Setting WHERE SettingName = 'AccountToken'"));
        return rows.isEmpty() ? QString() : rows.first().value("SettingValue").toString();
    }
    void setKeptValue(const QString& value) const
    {
        RawDb(machine->databasePath(kEmail))
            .exec(QStringLiteral("UPDATE Setting SET SettingValue = '%1' WHERE SettingName = 'AccountToken'")
                      .arg(value));
    }
    QString keptToken() const { return FieldCipher::decryptText(keptValue(), kPassword); }

    // Every sign-in token the service holds is dropped, as their expiry would drop them.
    void revokeTokens() { RawDb(service.storeFile()).exec(QStringLiteral("DELETE FROM tokens")); }

    // Whether the service takes token for the account's stamps request.
    bool serviceTakes(const QString& token)
    {
        const TransportResult result = QCoro::waitFor(ApiTransport::sendSigned(
            QStringLiteral("v2/api/apps/dataBase"), RequestParams{{"email", kEmail}, {"token", token}}));
        return result.ok && !ApiResponse::read(result.body).isRefused();
    }

    LiveService service{LiveService::ClientConfig::Install};
    std::unique_ptr<CliMachine> machine;
};

TEST_F(CliSignIn, CommandsGoOnWithTheKeptTokenWhichTheVaultHoldsOnlyEncrypted)
{
    // Activation signed in and kept its token: no command after it signs in again.
    const QString folder = machine->ok({"add-folder", "Mail"});
    const QString item = machine->ok({"add-item", "--folder", folder, "--title", "Inbox"}, "item password");
    machine->ok({"folders"});
    EXPECT_EQ(machine->ok({"--verbose", "sync"}).split('\n').last(), "Sync complete.");
    const QStringList served = service.takeRequests();
    EXPECT_EQ(countOf(served, "userLogin"), 0) << served.join('\n').toStdString();
    EXPECT_EQ(countOf(served, "dataItemUpload"), 1) << served.join('\n').toStdString();

    // A second machine: its first command signs in, its second does not.
    CliMachine second(service, kPassword);
    second.ok({"sync", "--email", kEmail});
    EXPECT_EQ(second.ok({"items", "--email", kEmail, "0"}), "");
    EXPECT_EQ(countOf(service.takeRequests(), "userLogin"), 1);

    // What is kept is a live token, and it is nowhere in clear: not in the vault's bytes, its
    // journal, the log, the preferences, nor in what the commands print (with --verbose).
    const QString token = keptToken();
    ASSERT_FALSE(token.isEmpty());
    EXPECT_TRUE(serviceTakes(token));
    EXPECT_NE(keptValue(), token);
    const CliRun verbose = machine->run({"--verbose", "show", item});
    EXPECT_EQ(verbose.status, 0) << verbose.err.toStdString();
    EXPECT_FALSE((verbose.out + verbose.err).contains(token));
    const QString home = QFileInfo(machine->file("x")).path();
    QDirIterator files(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    bool vaultRead = false;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        EXPECT_FALSE(file.readAll().contains(token.toLatin1())) << file.fileName().toStdString();
        vaultRead = vaultRead || file.fileName() == machine->databasePath(kEmail);
    }
    EXPECT_TRUE(vaultRead);
}

TEST_F(CliSignIn, ARefusedTokenIsRenewedByOneSignInAndTheCommandStillSucceeds)
{
    const QString before = keptToken();
    revokeTokens();
    ASSERT_FALSE(serviceTakes(before));

    const QString id = machine->ok({"add-item", "--folder", "0", "--title", "After the refusal"});
    QStringList served = service.takeRequests();
    EXPECT_EQ(countOf(served, "userLogin"), 1) << served.join('\n').toStdString();
    EXPECT_EQ(countOf(served, "dataItemUpload"), 1) << served.join('\n').toStdString();
    const QString renewed = keptToken();
    EXPECT_NE(renewed, before);
    EXPECT_TRUE(serviceTakes(renewed));

    // The entry reached the service; the next command needs no sign-in.
    CliMachine other(service, kPassword);
    other.ok({"sync", "--email", kEmail});
    EXPECT_TRUE(other.ok({"items", "--email", kEmail, "0"}).contains("After the refusal"));
    service.takeRequests();
    machine->ok({"show", id});
    EXPECT_EQ(countOf(service.takeRequests(), "userLogin"), 0);
}

TEST_F(CliSignIn, AStopBeforeTheNewTokenIsKeptCostsOneSignInMore)
{
    if (!CliMachine::killPointsAvailable()) {
        GTEST_SKIP() << "the kill-point kavira-cli is not part of this build";
    }
    revokeTokens();
    // Refused, signed in again, stopped before the new token reached the vault.
    const CliRun killed = machine->runUntilKilled({"sync"}, "keep-token/write");
    ASSERT_TRUE(killed.crashed) << killed.err.toStdString();
    EXPECT_EQ(countOf(service.takeRequests(), "userLogin"), 1);

    // The old token is still kept, whole: refused once more, one sign-in, done.
    machine->ok({"sync"});
    EXPECT_EQ(countOf(service.takeRequests(), "userLogin"), 1);
    EXPECT_TRUE(serviceTakes(keptToken()));
    machine->ok({"sync"});
    EXPECT_EQ(countOf(service.takeRequests(), "userLogin"), 0);
}

TEST_F(CliSignIn, WhatIsKeptButUnusableCostsOneSignIn)
{
    const struct
    {
        const char* what;
        QString value;
    } cases[] = {
        {"nothing", QString()},
        {"not Base64", QStringLiteral("***")},
        {"encrypted with another key",
         FieldCipher::encryptText(QStringLiteral("abc"), QStringLiteral("other"))},
        {"cut short", keptValue().left(10)},
        {"a control character", FieldCipher::encryptText(QStringLiteral("to\nken"), kPassword)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setKeptValue(c.value);
        machine->ok({"folders"});
        EXPECT_EQ(countOf(service.takeRequests(), "userLogin"), 1);
        EXPECT_TRUE(serviceTakes(keptToken()));
    }
}

TEST_F(CliSignIn, AWrongMasterPasswordFailsAsBeforeWithoutTheKeptToken)
{
    const QString kept = keptValue();
    CliMachine::Environment wrong{{"KAVIRA_MASTER_PASSWORD", "not the password"}};

    // The service is asked, as every sign-in asks it, and refuses: nothing else is sent.
    const CliRun refused = machine->run({"folders"}, QString(), wrong);
    EXPECT_EQ(refused.status, 1) << refused.err.toStdString();
    const QStringList served = service.takeRequests();
    EXPECT_EQ(served.size(), 1) << served.join('\n').toStdString();
    EXPECT_EQ(countOf(served, "userLogin"), 1);

    // Without the service the vault alone refuses it (status 3), as an offline sign-in does.
    service.stop();
    const CliRun offline = machine->run({"add-folder", "Never"}, QString(), wrong);
    EXPECT_EQ(offline.status, 3) << offline.err.toStdString();
    EXPECT_EQ(keptValue(), kept);
    EXPECT_TRUE(RawDb(machine->databasePath(kEmail))
                    .rows(QStringLiteral("SELECT 1 FROM PassClass WHERE Status = 1"))
                    .isEmpty());
}

TEST_F(CliSignIn, EachCommandSynchronisesOnceAndItsChangeReachesTheService)
{
    // What this machine counts as not yet on the service (the log-out dialog's count): none.
    const auto unsent = [this] {
        return QCoro::waitFor(SyncStore::unsentChanges(machine->databasePath(kEmail)));
    };
    // No pass has ended here yet: the first new record goes up with one pass; after it, a new
    // record goes up alone.
    const QString folder = machine->ok({"add-folder", "Work"});
    EXPECT_EQ(countOf(service.takeRequests(), "dataBase"), 1);
    const QString item = machine->ok({"add-item", "--folder", folder, "--title", "Mail"});
    const QStringList alone = service.takeRequests();
    EXPECT_EQ(countOf(alone, "dataBase"), 0) << alone.join('\n').toStdString();
    EXPECT_EQ(countOf(alone, "dataItemUpload"), 1) << alone.join('\n').toStdString();
    EXPECT_EQ(unsent(), 0);
    // The requests each command sent: one stamps request (one pass) or none (a new record alone),
    // and its change going up.
    const struct
    {
        QStringList arguments;
        int stamps;
        int folderUploads;
        int itemUploads;
    } cases[] = {
        {{"folders"}, 1, 0, 0},
        {{"show", item}, 1, 0, 0},
        {{"add-item", "--folder", folder, "--title", "Bank"}, 0, 0, 1},
        {{"add-folder", "Home"}, 0, 1, 0},
        {{"edit-item", item, "--login", "me"}, 1, 0, 1},
        {{"edit-folder", folder, "--name", "Office"}, 1, 1, 0},
        {{"trash", item}, 1, 0, 1},
        {{"restore", item}, 1, 0, 1},
        {{"sync"}, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        machine->ok(c.arguments);
        const QStringList served = service.takeRequests();
        EXPECT_EQ(countOf(served, "dataBase"), c.stamps) << served.join('\n').toStdString();
        EXPECT_EQ(countOf(served, "dataClassUpload"), c.folderUploads) << served.join('\n').toStdString();
        EXPECT_EQ(countOf(served, "dataItemUpload"), c.itemUploads) << served.join('\n').toStdString();
        EXPECT_EQ(unsent(), 0);
    }
    // Without a pass that ended well here, a new record goes up with a pass again.
    RawDb(machine->databasePath(kEmail))
        .exec(QStringLiteral("DELETE FROM Setting WHERE SettingName = 'LastSyncTime'"));
    machine->ok({"add-item", "--folder", folder, "--title", "Shop"});
    EXPECT_EQ(countOf(service.takeRequests(), "dataBase"), 1);
    EXPECT_EQ(unsent(), 0);
    // What went up is on the service: another machine sees every change.
    CliMachine other(service, kPassword);
    other.ok({"sync", "--email", kEmail});
    const QStringList folders = other.ok({"folders"}).split('\n');
    EXPECT_EQ(folders.filter("\tOffice\t").size(), 1) << folders.join('\n').toStdString();
    EXPECT_EQ(folders.filter("\tHome\t").size(), 1) << folders.join('\n').toStdString();
    const QString office = folders.filter("\tOffice\t").value(0).section('\t', 0, 0);
    const QStringList entries = other.ok({"items", office}).split('\n');
    ASSERT_EQ(entries.size(), 3) << entries.join('\n').toStdString();
    EXPECT_EQ(entries.filter("\tMail\tme\t").size(), 1) << entries.join('\n').toStdString();
}

TEST_F(CliSignIn, AnEditOnAnOlderCopyKeepsWhatAnotherMachineChangedMeanwhile)
{
    const QString id = machine->ok({"add-item", "--folder", "0", "--title", "Mail", "--login", "first"});
    CliMachine other(service, kPassword);
    other.ok({"sync", "--email", kEmail});
    const QString there = other.ok({"items", "0"}).section('\t', 0, 0);
    // The other machine changes the login; this machine, not synchronised since, the title.
    other.ok({"edit-item", there, "--login", "second"});
    machine->ok({"edit-item", id, "--title", "Webmail"});
    other.ok({"sync"});
    for (const CliMachine* m : {machine.get(), &other}) {
        const QStringList line = m->ok({"items", "0"}).split('\t');
        ASSERT_GE(line.size(), 6);
        EXPECT_EQ(line[4], "Webmail");
        EXPECT_EQ(line[5], "second");
    }
}

TEST_F(CliSignIn, CommandsStartedTogetherOnOneVaultAllFinish)
{
    const QList<CliRun> runs = machine->runTogether({{"add-item", "--folder", "0", "--title", "one"},
                                                     {"add-item", "--folder", "0", "--title", "two"},
                                                     {"add-item", "--folder", "0", "--title", "three"},
                                                     {"folders"}});
    for (const CliRun& run : runs) {
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
    }
    EXPECT_EQ(countOf(service.takeRequests(), "userLogin"), 0);
    CliMachine other(service, kPassword);
    other.ok({"sync", "--email", kEmail});
    EXPECT_EQ(other.ok({"items", "0"}).split('\n').size(), 3);
}
