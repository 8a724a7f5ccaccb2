// Picture and voice-note changes stopped by SIGKILL at each named point of their way to disk
// (kavira-cli built with kill points, app/shell/KillPoint.h), against the real service: the next
// start shows every entry's row and its files both as they were or both as they became, leaves no
// unfinished file behind, and after passes on both machines the two show the same entries with the
// same pictures and voice notes. The edit, the creation, the deletion for good and the download of
// an entry are each stopped at every point of a table, and a first download of many files at
// several moments while several are in flight.
#include "CliMachine.h"
#include "RawDb.h"
#include "VaultSnapshot.h"
#include "protect/CipherError.h"
#include "protect/FieldCipher.h"
#include "support/LiveService.h"
#include "support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace kavira;
using namespace kavira::test;

namespace {

const QString kEmail = QStringLiteral("kill.owner@example.com");
const QString kPassword = QStringLiteral("kill point master password");

// What one attachment of an entry is on a machine: the row's flag and stamp, and the file's bytes
// decrypted ("<missing>" or "<undecryptable>" otherwise).
struct AttachmentState
{
    int flag = 0;
    double stamp = 0;
    QByteArray plain;

    bool operator==(const AttachmentState&) const = default;
};

struct EntryState
{
    bool exists = false;
    int status = 0;
    double lastUpdate = 0;
    AttachmentState picture;
    AttachmentState voice;

    bool operator==(const EntryState&) const = default;
};

void PrintTo(const AttachmentState& a, std::ostream* out)
{
    *out << "{flag " << a.flag << ", stamp " << QString::number(a.stamp, 'f', 6).toStdString() << ", "
         << a.plain.left(24).toStdString() << "}";
}

void PrintTo(const EntryState& e, std::ostream* out)
{
    *out << (e.exists ? "" : "(no row) ") << "status " << e.status << ", lastUpdate "
         << QString::number(e.lastUpdate, 'f', 6).toStdString() << ", picture ";
    PrintTo(e.picture, out);
    *out << ", voice note ";
    PrintTo(e.voice, out);
}

QByteArray plainOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return "<missing>";
    }
    try {
        return FieldCipher::decryptBytes(file.readAll(), kPassword);
    } catch (const CipherError&) {
        return "<undecryptable>";
    }
}

// Pictures and voice notes of the tests: distinct bytes for each version.
QByteArray picture(const char* version)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray("picture ") + version + QByteArray(3000, 'p');
}

QByteArray voiceNote(const char* version)
{
    return QByteArray("\x00\x00\x00\x18"
                      "ftypM4A ",
                      12) +
           QByteArray("voice ") + version + QByteArray(2000, 'v');
}

} // namespace

class AttachmentKills : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!CliMachine::available() || !CliMachine::killPointsAvailable()) {
            GTEST_SKIP() << "kavira-cli or its kill-point variant is not part of this build";
        }
        if (!LiveService::available()) {
            GTEST_SKIP() << "kavira-service is not part of this build";
        }
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        a = std::make_unique<CliMachine>(service, kPassword);
        b = std::make_unique<CliMachine>(service, kPassword);
        a->ok({"create-account", kEmail});
        a->ok({"activate", kEmail, service.activationCode(kEmail)});
        a->ok({"sync", "--email", kEmail});
        b->ok({"sync", "--email", kEmail});
        for (const char* version : {"1", "2"}) {
            writeFile(a->file(QStringLiteral("picture%1.png").arg(version)), picture(version));
            writeFile(a->file(QStringLiteral("voice%1.m4a").arg(version)), voiceNote(version));
        }
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A new entry on A with picture and voice note of version 1; gives its id and GUID.
    std::pair<QString, QString> addEntry(const QString& title)
    {
        const QString id = a->ok({"add-item", "--folder", "0", "--title", title, "--picture",
                                  a->file("picture1.png"), "--voice-note", a->file("voice1.m4a")});
        RawDb db(a->databasePath(kEmail));
        return {id,
                db.scalar(QStringLiteral("SELECT PassItemGUID FROM PassItem WHERE PassItemID = %1").arg(id))
                    .toString()};
    }

    // The edit of the entry with id on A: picture and voice note of version 2.
    QStringList editToVersion2(const QString& id) const
    {
        return {"edit-item", id, "--picture", a->file("picture2.png"), "--voice-note", a->file("voice2.m4a")};
    }

    static EntryState entryState(const CliMachine& m, const QString& guid)
    {
        EntryState state;
        RawDb db(m.databasePath(kEmail));
        const QList<QVariantMap> rows =
            db.rows(QStringLiteral(
                        "SELECT Status, PassItemLastUpdate, PassItemIsImage, PassItemImage, PassItemIsAudio, "
                        "PassItemAudio FROM PassItem WHERE PassItemGUID = '%1'")
                        .arg(guid));
        const QString directory = m.userDirectory(kEmail);
        state.picture.plain = plainOf(directory + "/" + guid + "_i.l");
        state.voice.plain = plainOf(directory + "/" + guid + "_a.l");
        if (rows.isEmpty()) {
            return state;
        }
        const QVariantMap& row = rows.first();
        state.exists = true;
        state.status = row.value("Status").toInt();
        state.lastUpdate = row.value("PassItemLastUpdate").toDouble();
        state.picture.flag = row.value("PassItemIsImage").toInt();
        state.picture.stamp = row.value("PassItemImage").toDouble();
        state.voice.flag = row.value("PassItemIsAudio").toInt();
        state.voice.stamp = row.value("PassItemAudio").toDouble();
        return state;
    }

    // Files of m's attachment folder that are not finished attachments: ".new" and ".part" files,
    // and downloads that were still arriving.
    static QStringList unfinishedFiles(const CliMachine& m)
    {
        return QDir(m.userDirectory(kEmail)).entryList({"*.new", "*.part", "*.download"}, QDir::Files);
    }

    static QSet<QString> entryGuids(const CliMachine& m)
    {
        QSet<QString> guids;
        RawDb db(m.databasePath(kEmail));
        for (const QVariantMap& row : db.rows(QStringLiteral("SELECT PassItemGUID FROM PassItem"))) {
            guids.insert(row.value("PassItemGUID").toString());
        }
        return guids;
    }

    // Files of m's attachment folder named by no entry of the vault.
    static QStringList orphanFiles(const CliMachine& m)
    {
        const QSet<QString> guids = entryGuids(m);
        QStringList orphans;
        for (const QString& name : QDir(m.userDirectory(kEmail)).entryList(QDir::Files)) {
            if (!guids.contains(name.left(36))) {
                orphans.append(name);
            }
        }
        return orphans;
    }

    // Runs the kill-point kavira-cli and expects it to stop at killAt.
    static void killedAt(const CliMachine& m, const QStringList& arguments, const QString& killAt)
    {
        const CliRun run = m.runUntilKilled(arguments, killAt);
        ASSERT_TRUE(run.crashed) << "not stopped at " << killAt.toStdString() << "\n"
                                 << run.err.toStdString();
    }

    // The next start of m, stopped once the vault is open (before any pass), so that what is
    // checked afterwards is what the open made of the files.
    static void restart(const CliMachine& m) { killedAt(m, {"folders"}, "open/vault-recovered"); }

    // Both machines up to date, then equal record by record, files included.
    void expectBothMachinesAlike()
    {
        a->ok({"sync"});
        b->ok({"sync"});
        a->ok({"sync"});
        const VaultSnapshot onA = snapshotOfVault(a->databasePath(kEmail), a->userDirectory(kEmail));
        const VaultSnapshot onB = snapshotOfVault(b->databasePath(kEmail), b->userDirectory(kEmail));
        EXPECT_EQ(differences(onA, onB, "A", "B"), "");
        EXPECT_EQ(unfinishedFiles(*a), QStringList());
        EXPECT_EQ(unfinishedFiles(*b), QStringList());
    }

    LiveService service{LiveService::ClientConfig::Install};
    std::unique_ptr<CliMachine> a;
    std::unique_ptr<CliMachine> b;
};

// Where a stop leaves the change: undone (false) or done (true). A second kill point stops the
// first restart in the middle of finishing the change.
struct KillCase
{
    const char* killAt;
    bool changeMade;
    const char* restartKilledAt = nullptr;
};

TEST_F(AttachmentKills, AnEditStoppedAnywhereIsWhollyUndoneOrWhollyMade)
{
    // Picture, then voice note: two files, so a stop can fall between them.
    const KillCase cases[] = {
        {"edit-item/files-staged", false},   {"edit-item/rows-committed", true},
        {"edit-item/file-done:1", true},     {"edit-item/file-done:2", true},
        {"edit-item/records-cleared", true}, {"edit-item/rows-committed", true, "open/recovery-file-done:1"},
    };
    QList<std::pair<QString, QString>> entries;
    for (const KillCase& c : cases) {
        entries.append(addEntry(QString::fromLatin1(c.killAt)));
    }
    b->ok({"sync"});

    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const KillCase& c = cases[i];
        const auto& [id, guid] = entries.at(i);
        SCOPED_TRACE(std::string(c.killAt) +
                     (c.restartKilledAt ? std::string(", then ") + c.restartKilledAt : ""));
        const EntryState before = entryState(*a, guid);
        ASSERT_EQ(before.picture.plain, picture("1"));

        killedAt(*a, editToVersion2(id), c.killAt);
        if (c.restartKilledAt) {
            killedAt(*a, {"folders"}, c.restartKilledAt);
        }
        restart(*a);
        const EntryState after = entryState(*a, guid);
        if (c.changeMade) {
            EXPECT_EQ(after.picture.plain, picture("2"));
            EXPECT_EQ(after.voice.plain, voiceNote("2"));
            EXPECT_GT(after.picture.stamp, before.picture.stamp);
            EXPECT_GT(after.voice.stamp, before.voice.stamp);
            EXPECT_GT(after.lastUpdate, before.lastUpdate);
        } else {
            EXPECT_EQ(after, before);
        }
        EXPECT_EQ(unfinishedFiles(*a), QStringList());
    }
    expectBothMachinesAlike();
}

TEST_F(AttachmentKills, ADownloadStoppedAnywhereIsWhollyUndoneOrWhollyMade)
{
    // The voice note and the picture of one entry come in one batch: two files.
    const KillCase cases[] = {
        {"commit-downloads/files-staged", false},
        {"commit-downloads/rows-committed", true},
        {"commit-downloads/file-done:1", true},
        {"commit-downloads/file-done:2", true},
        {"commit-downloads/records-cleared", true},
        {"commit-downloads/rows-committed", true, "open/recovery-file-done:1"},
    };
    QList<std::pair<QString, QString>> entries;
    for (const KillCase& c : cases) {
        entries.append(addEntry(QString::fromLatin1(c.killAt)));
    }
    b->ok({"sync"});

    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const KillCase& c = cases[i];
        const auto& [id, guid] = entries.at(i);
        SCOPED_TRACE(std::string(c.killAt) +
                     (c.restartKilledAt ? std::string(", then ") + c.restartKilledAt : ""));
        a->ok(editToVersion2(id));
        const EntryState onA = entryState(*a, guid);
        const EntryState before = entryState(*b, guid);
        ASSERT_EQ(before.picture.plain, picture("1"));

        killedAt(*b, {"sync"}, c.killAt);
        if (c.restartKilledAt) {
            killedAt(*b, {"folders"}, c.restartKilledAt);
        }
        restart(*b);
        const EntryState after = entryState(*b, guid);
        // The record itself was written before the files came (its own transaction).
        EXPECT_EQ(after.lastUpdate, onA.lastUpdate);
        if (c.changeMade) {
            EXPECT_EQ(after.picture, onA.picture);
            EXPECT_EQ(after.voice, onA.voice);
        } else {
            EXPECT_EQ(after.picture, before.picture);
            EXPECT_EQ(after.voice, before.voice);
        }
        EXPECT_EQ(unfinishedFiles(*b), QStringList());
        // The next pass completes what the stop left undone.
        b->ok({"sync"});
        EXPECT_EQ(entryState(*b, guid), onA);
    }
    expectBothMachinesAlike();
}

TEST_F(AttachmentKills, ManyDownloadsStoppedInFlightLeaveNoRowClaimingAMissingOrCutFile)
{
    // Fresh machines, signed in while the vault is still empty, each stopped once during its first
    // download of 24 files (12 entries with a picture and a voice note, several in flight). The
    // range is how many entries may have their files in place after the stop: no file is put in
    // place before its entry's last file is checked, and a committed batch is finished by the open.
    struct InFlightStop
    {
        const char* killAt;
        int fewestInPlace;
        int mostInPlace;
    };
    const InFlightStop stops[] = {
        {"download/arrived:1", 0, 0},
        {"download/arrived:7", 0, 5},
        {"download/checked:2", 0, 0}, // at most one entry whole, and its batch not begun
        {"download/checked:13", 0, 5},
        // A batch waits for dozens of checked files, so with 24 the pass's first batch may be its
        // only one and hold every entry.
        {"commit-downloads/rows-committed", 1, 12},
        {"commit-downloads/records-cleared", 1, 12},
        {"download/arrived:24", 0, 11},
    };
    constexpr int kEntries = 12;
    std::vector<std::unique_ptr<CliMachine>> machines;
    for (std::size_t i = 0; i < std::size(stops); ++i) {
        machines.push_back(std::make_unique<CliMachine>(service, kPassword));
        machines.back()->ok({"sync", "--email", kEmail});
    }
    QStringList guids;
    for (int i = 0; i < kEntries; ++i) {
        guids.append(addEntry(QStringLiteral("in flight %1").arg(i)).second);
    }
    a->ok({"sync"});

    for (std::size_t i = 0; i < std::size(stops); ++i) {
        const InFlightStop& stop = stops[i];
        SCOPED_TRACE(stop.killAt);
        const CliMachine& m = *machines[i];
        killedAt(m, {"sync"}, stop.killAt);
        restart(m);
        int inPlace = 0;
        for (const QString& guid : std::as_const(guids)) {
            const EntryState state = entryState(m, guid);
            SCOPED_TRACE(guid.toStdString());
            ASSERT_TRUE(state.exists); // the records came before the files, in their own transaction
            // A row that claims a file has it whole; one that does not has none (nothing was there
            // before this first download).
            EXPECT_EQ(state.picture.plain, state.picture.flag == 1 ? picture("1") : "<missing>");
            EXPECT_EQ(state.voice.plain, state.voice.flag == 1 ? voiceNote("1") : "<missing>");
            EXPECT_EQ(state.picture.flag, state.voice.flag) << "an entry's files go in place together";
            inPlace += state.picture.flag == 1 ? 1 : 0;
        }
        EXPECT_GE(inPlace, stop.fewestInPlace);
        EXPECT_LE(inPlace, stop.mostInPlace);
        EXPECT_EQ(unfinishedFiles(m), QStringList());
        // The next pass brings the rest.
        m.ok({"sync"});
        for (const QString& guid : std::as_const(guids)) {
            EXPECT_EQ(entryState(m, guid), entryState(*a, guid)) << guid.toStdString();
        }
        EXPECT_EQ(unfinishedFiles(m), QStringList());
    }
}

TEST_F(AttachmentKills, ACreationOrDeletionStoppedAnywhereLeavesNoFileWithoutItsRow)
{
    // Creation: the row and both files, or none of them.
    const KillCase creations[] = {
        {"create-item/files-staged", false},
        {"create-item/rows-committed", true},
        {"create-item/file-done:1", true},
        {"create-item/records-cleared", true},
    };
    for (const KillCase& c : creations) {
        SCOPED_TRACE(c.killAt);
        const QSet<QString> known = entryGuids(*a);
        killedAt(*a,
                 {"add-item", "--folder", "0", "--title", c.killAt, "--picture", a->file("picture1.png"),
                  "--voice-note", a->file("voice1.m4a")},
                 c.killAt);
        restart(*a);
        const QSet<QString> added = entryGuids(*a) - known;
        EXPECT_EQ(orphanFiles(*a), QStringList());
        EXPECT_EQ(unfinishedFiles(*a), QStringList());
        ASSERT_EQ(added.size(), c.changeMade ? 1 : 0);
        if (c.changeMade) {
            const EntryState made = entryState(*a, *added.cbegin());
            EXPECT_EQ(made.picture.plain, picture("1"));
            EXPECT_EQ(made.voice.plain, voiceNote("1"));
            EXPECT_EQ(made.picture.flag, 1);
            EXPECT_EQ(made.voice.flag, 1);
        }
    }

    // Deletion for good of an entry in the trash: status 3 and no files, or still in the trash with
    // both files.
    const KillCase deletions[] = {
        {"delete-item/files-staged", false},
        {"delete-item/rows-committed", true},
        {"delete-item/file-done:1", true},
        {"delete-item/file-done:2", true},
    };
    for (const KillCase& c : deletions) {
        SCOPED_TRACE(c.killAt);
        const auto [id, guid] = addEntry(QString::fromLatin1(c.killAt));
        a->ok({"trash", id});
        killedAt(*a, {"delete", id}, c.killAt);
        restart(*a);
        const EntryState after = entryState(*a, guid);
        EXPECT_EQ(unfinishedFiles(*a), QStringList());
        if (c.changeMade) {
            EXPECT_EQ(after.status, 3);
            EXPECT_EQ(after.picture.flag, 0);
            EXPECT_EQ(after.voice.flag, 0);
            EXPECT_EQ(after.picture.plain, "<missing>");
            EXPECT_EQ(after.voice.plain, "<missing>");
            EXPECT_FALSE(QFile::exists(a->userDirectory(kEmail) + "/" + guid + "_p.l"));
        } else {
            EXPECT_EQ(after.status, 2);
            EXPECT_EQ(after.picture.plain, picture("1"));
            EXPECT_EQ(after.voice.plain, voiceNote("1"));
        }
    }
    expectBothMachinesAlike();
}

TEST(AttachmentKillPoints, OnlyTheTestVariantOfTheProgramHasThem)
{
#if defined(KAVIRA_CLI_BINARY) && defined(KAVIRA_CLI_KILLPOINTS_BINARY)
    const auto contents = [](const char* path) {
        QFile file(QString::fromLocal8Bit(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray production = contents(KAVIRA_CLI_BINARY);
    const QByteArray variant = contents(KAVIRA_CLI_KILLPOINTS_BINARY);
    ASSERT_FALSE(production.isEmpty());
    for (const char* trace : {"KAVIRA_KILL_AT", "records-cleared", "vault-recovered"}) {
        EXPECT_FALSE(production.contains(trace)) << trace;
        EXPECT_TRUE(variant.contains(trace)) << trace;
    }
#endif
}
