// Attachment files change with their entry's row: a row write that fails leaves the files as they
// were, an older vault gains the table of pending file changes, and opening the vault finishes the
// changes a stop left recorded and clears away the files of changes never committed, without ever
// touching a file outside the attachment folder. Files and rows are set up and checked with plain
// file access and plain SQLite (RawDb), not with the code under test.
#include "VaultFixture.h"
#include "session/SignedInUser.h"
#include "shell/AppLog.h"
#include "shell/AppPaths.h"
#include "store/ItemRepository.h"
#include "store/RecordStatus.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

using namespace kavira;
using namespace kavira::test;

namespace {

// Maps the name of each plain file in the folder whose name contains part to its bytes. An empty
// part matches each name, which gives a snapshot of the whole folder. Hidden files are listed so
// that a leftover cannot slip past a comparison; subfolders are not looked into.
QMap<QString, QByteArray> filesNamed(const QString& directory, const QString& part)
{
    QMap<QString, QByteArray> files;
    const QDir folder(directory);
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (name.contains(part)) {
            QFile file(folder.filePath(name));
            // A file that cannot be opened keeps its place under a marker text, so a comparison
            // fails on it instead of taking the file for absent.
            files.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
    }
    return files;
}

// Creates the file or replaces its contents; the folder must exist already. The ASSERT leaves only
// this helper, so the calling test runs on, though it is marked as failed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Upper case without braces, 36 characters, ready to fill the "%1" of the file names below.
QString newGuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// Adds to the vault fixture the attachment folder, a reopening of the vault, and a raw view of one
// entry's row to compare before and after an operation.
class AttachmentCommitTest : public VaultFixture
{
protected:
    QString directory() { return SignedInUser::directory(); }

    // Reopens the vault, as the next start does.
    void reopen()
    {
        run(VaultDatabase::instance().closeVault());
        run(VaultDatabase::instance().vault());
    }

    // Reads the columns with SELECT *, so a column added later is compared too. Values are turned
    // into text, which makes NULL and an empty text look alike. An id without a row gives an empty
    // map, which differs from the map of a row that was there.
    QMap<QString, QByteArray> rowOf(qint64 id)
    {
        QMap<QString, QByteArray> row;
        const QList<QVariantMap> rows =
            raw().rows(QStringLiteral("SELECT * FROM PassItem WHERE PassItemID = %1").arg(id));
        if (!rows.isEmpty()) {
            for (auto it = rows.first().cbegin(); it != rows.first().cend(); ++it) {
                row.insert(it.key(), it.value().toString().toUtf8());
            }
        }
        return row;
    }
};

TEST_F(AttachmentCommitTest, OlderVaultGainsThePendingFileTableAndKeepsItsRows)
{
    // The plain connection is used on both sides of the closing: the schema is changed while the
    // vault is closed, so the next vault() call is a real opening that meets the old state.
    RawDb& db = raw();
    run(VaultDatabase::instance().closeVault());
    // The vault as the first version of the program left it.
    db.exec(QStringLiteral("DROP TABLE PendingAttachmentFile"));
    // The version number has to go back together with the dropped table. The opening below is
    // expected to raise it from 1 to 2.
    db.exec(QStringLiteral("PRAGMA user_version = 1"));
    // Added before the upgrade, so that its name still decrypting afterwards shows the row came
    // through untouched.
    const qint64 id = addItemRow(QStringLiteral("kept"), 0, 1);

    run(VaultDatabase::instance().vault());
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 2);
    // SQLite keeps the text of the CREATE statement, so this compares the table's definition word
    // for word. A changed column, type or even a space in the upgrade's statement has to be
    // changed here as well.
    EXPECT_EQ(
        db.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'PendingAttachmentFile'"))
            .toString(),
        QStringLiteral("CREATE TABLE PendingAttachmentFile (PendingID integer PRIMARY KEY AUTOINCREMENT, "
                       "FileName text NOT NULL, Action integer NOT NULL)"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Setting")).toInt(), 11);
    EXPECT_EQ(FieldCipher::decryptText(itemColumn(id, QStringLiteral("PassItemName")).toString(), kPassword),
              QStringLiteral("kept"));

    // And it is used: an edit with a picture goes through it and leaves nothing pending.
    VaultItem item = *run(ItemRepository::getItem(id));
    run(ItemRepository::editItem(item, QByteArray("picture"), std::nullopt));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM PendingAttachmentFile")).toInt(), 0);
}

TEST_F(AttachmentCommitTest, ARowWriteThatFailsLeavesTheFilesAsTheyWere)
{
    // One operation that must fail at its row write. The task may hold a reference to the item it
    // was given, so the item has to live until the task has ended; the loop's local variable does.
    struct Case
    {
        const char* what;
        const char* refusedStatement; // the trigger refuses this kind of row write
        std::function<QCoro::Task<void>(const VaultItem&)> operation;
    };
    // Deleting for good is refused through an UPDATE trigger, because that operation changes the
    // entry's row and does not remove it. With a DELETE trigger the expected error would not come.
    const Case cases[] = {
        {"create", "INSERT",
         [](const VaultItem& item) -> QCoro::Task<void> {
             VaultItem draft;
             draft.folderId = item.folderId;
             draft.name = QStringLiteral("another");
             co_await ItemRepository::createItem(draft, QByteArray("new picture"), QByteArray("new voice"));
         }},
        {"edit replacing both files", "UPDATE",
         [](const VaultItem& item) {
             return ItemRepository::editItem(item, QByteArray("new picture"), QByteArray("new voice"));
         }},
        {"edit removing both files", "UPDATE",
         [](const VaultItem& item) { return ItemRepository::editItem(item, std::nullopt, std::nullopt); }},
        {"delete for good", "UPDATE",
         [](const VaultItem& item) { return ItemRepository::deleteItem(*item.id, *item.guid); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VaultItem draft;
        draft.folderId = NoFolderId;
        draft.name = QStringLiteral("entry");
        // The entry starts with both files in place, so replacing and removing each have something
        // to lose. It must be created before the trigger exists, or the "create" case would
        // already fail here.
        const qint64 id =
            run(ItemRepository::createItem(draft, QByteArray("old picture"), QByteArray("old voice")));
        const VaultItem item = *run(ItemRepository::getItem(id));
        // The empty part takes in the whole folder, including the files of entries from earlier
        // rounds, so damage to another entry's files shows as well.
        const QMap<QString, QByteArray> filesBefore = filesNamed(directory(), QString());
        const QMap<QString, QByteArray> rowBefore = rowOf(id);
        const int rowsBefore = raw().scalar(QStringLiteral("SELECT count(*) FROM PassItem")).toInt();

        // The trigger is part of the schema and not temporary, so it also acts on the vault's own
        // connection. RAISE(ABORT) undoes only the refused statement and leaves an open
        // transaction open; pending records written earlier in it go away only if the operation
        // rolls back.
        raw().exec(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON PassItem BEGIN SELECT RAISE(ABORT, "
                                  "'refused'); END")
                       .arg(QLatin1String(c.refusedStatement)));
        expectThrows<StoreError>(c.operation(item));
        // Dropped before the next round, which creates a trigger of the same name and needs its
        // own createItem to succeed.
        raw().exec(QStringLiteral("DROP TRIGGER refuse"));

        // Names and bytes must both match, so a waiting ".new" file left behind fails this as
        // surely as a lost old file.
        EXPECT_EQ(filesNamed(directory(), QString()), filesBefore);
        EXPECT_EQ(rowOf(id), rowBefore);
        // The row compared above is the old entry's; a row that "create" had managed to add shows
        // only in the count.
        EXPECT_EQ(raw().scalar(QStringLiteral("SELECT count(*) FROM PassItem")).toInt(), rowsBefore);
        // A record that outlived its failed row write would be carried out at the next opening and
        // change files the row knows nothing about.
        EXPECT_EQ(raw().scalar(QStringLiteral("SELECT count(*) FROM PendingAttachmentFile")).toInt(), 0);
    }
}

// Sets up all cases side by side in one folder while the vault is closed, each under its own GUID,
// then opens the vault once and checks each case by its GUID. The case with the ignored records
// must stay last, since the checks of outside files and of the log take the last GUID and the last
// case.
TEST_F(AttachmentCommitTest, OpeningFinishesRecordedChangesAndClearsUncommittedFiles)
{
    // "%1" stands for the case's own GUID. Action 1: "<file>.new" replaces the file; 2: the file goes.
    struct Case
    {
        const char* what;
        // Inserted in this order, so the growing PendingID keeps the order of the changes.
        QList<QPair<QString, int>> records;
        QMap<QString, QByteArray> before;
        // The exact set of files that may remain under the case's GUID; an empty map means that
        // none may.
        QMap<QString, QByteArray> after;
    };
    // Without a record, "_i.l.new", "_a.l.part" and "_i.l.part.download" are cleared, while a near
    // miss such as "_x.l.new" or "_i.l.new.part" stays. Among the ignored records,
    // "%1_i.l/../../%1_i.l" climbs out of the folder and ends at the same outside file as
    // "../%1_i.l".
    const Case cases[] = {
        {"replacement committed, new file waiting",
         {{"%1_i.l", 1}},
         {{"%1_i.l", "old"}, {"%1_i.l.new", "new"}},
         {{"%1_i.l", "new"}}},
        {"replacement committed and already made", {{"%1_a.l", 1}}, {{"%1_a.l", "new"}}, {{"%1_a.l", "new"}}},
        {"replacement of a file that did not exist yet",
         {{"%1_a.l", 1}},
         {{"%1_a.l.new", "new"}},
         {{"%1_a.l", "new"}}},
        {"deletion committed", {{"%1_p.l", 2}}, {{"%1_p.l", "photo"}}, {}},
        {"deletion committed and already made", {{"%1_p.l", 2}}, {}, {}},
        {"several changes, in their order",
         {{"%1_a.l", 2}, {"%1_i.l", 1}},
         {{"%1_a.l", "voice"}, {"%1_i.l", "old"}, {"%1_i.l.new", "new"}},
         {{"%1_i.l", "new"}}},
        {"never committed: the old files stand",
         {},
         {{"%1_i.l", "old"}, {"%1_i.l.new", "new"}, {"%1_a.l.part", "half a download"}},
         {{"%1_i.l", "old"}}},
        {"a download stopped while it arrived",
         {},
         {{"%1_i.l", "old"}, {"%1_i.l.part.download", "half a body"}, {"%1_a.l.part", "a whole body"}},
         {{"%1_i.l", "old"}}},
        {"files that are no unfinished attachment stay",
         {},
         {{"%1.new", "a"}, {"%1_i.l.bak", "b"}, {"%1_x.l.new", "c"}, {"%1_i.l.new.part", "d"}},
         {{"%1.new", "a"}, {"%1_i.l.bak", "b"}, {"%1_x.l.new", "c"}, {"%1_i.l.new.part", "d"}}},
        {"records naming other places or actions are ignored",
         {{"../%1_i.l", 2},
          {"%1_i.l/../../%1_i.l", 2},
          {"/tmp/%1_i.l", 2},
          {"%1_I.L", 2},
          {"%1_i.l", 7},
          {"%1_i.l ", 2},
          {"", 2}},
         {{"%1_i.l", "kept"}, {"%1_i.l.new", "uncommitted"}},
         {{"%1_i.l", "kept"}}},
    };
    RawDb& db = raw();
    run(VaultDatabase::instance().closeVault());
    QList<QString> guids;
    for (const Case& c : cases) {
        const QString guid = newGuid();
        guids.append(guid);
        for (auto it = c.before.cbegin(); it != c.before.cend(); ++it) {
            writeFile(directory() + "/" + it.key().arg(guid), it.value());
        }
        for (const auto& [name, action] : c.records) {
            // The GUID goes into the name first: a "%1" still in it would be taken by the
            // following arg(action). The empty name is passed as it is, because arg() on a text
            // without a marker makes Qt print a warning.
            db.exec(QStringLiteral("INSERT INTO PendingAttachmentFile (FileName, Action) VALUES ('%1', %2)")
                        .arg(name.isEmpty() ? name : name.arg(guid))
                        .arg(action));
        }
    }
    // What the ignored records name outside the folder must survive: the folder's parent holds a
    // file of that name, and so does /tmp.
    const QString outsideGuid = guids.last();
    // Lies one level above the attachment folder, exactly where the two records with ".." lead.
    const QString outside = QDir(directory()).filePath(QStringLiteral("../%1_i.l").arg(outsideGuid));
    writeFile(outside, "outside");
    const QString inTmp = QStringLiteral("/tmp/%1_i.l").arg(outsideGuid);
    writeFile(inTmp, "outside");

    run(VaultDatabase::instance().vault());
    for (qsizetype i = 0; i < guids.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        QMap<QString, QByteArray> expected;
        for (auto it = cases[i].after.cbegin(); it != cases[i].after.cend(); ++it) {
            expected.insert(it.key().arg(guids[i]), it.value());
        }
        // Equality works both ways: a file that should have gone and a file that should have
        // stayed both fail it.
        EXPECT_EQ(filesNamed(directory(), guids[i]), expected);
    }
    // The ignored records are removed too, so they are not met again at each opening.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM PendingAttachmentFile")).toInt(), 0);
    QFile outsideFile(outside);
    ASSERT_TRUE(outsideFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(outsideFile.readAll(), "outside");
    EXPECT_TRUE(QFile::exists(inTmp));
    // Both files lie outside the attachment folder, so the test removes them itself.
    QFile::remove(outside);
    QFile::remove(inTmp);

    // Each ignored record is in the file log, for support.
    AppLog::instance().waitForPending();
    QString log;
    for (const QFileInfo& day : QDir(AppLog::defaultDirectory()).entryInfoList({"*.txt"}, QDir::Files)) {
        QFile file(day.filePath());
        if (file.open(QIODevice::ReadOnly)) {
            log += QString::fromUtf8(file.readAll());
        }
    }
    for (const auto& [name, action] : cases[std::size(cases) - 1].records) {
        // For the record with action 7 the line reads: ignored a pending change 7 of "<GUID>_i.l".
        // The quotes keep the trailing space and the empty name visible.
        const QString line = QStringLiteral("ignored a pending change %1 of \"%2\"")
                                 .arg(action)
                                 .arg(name.isEmpty() ? name : name.arg(outsideGuid));
        EXPECT_TRUE(log.contains(line)) << line.toStdString();
    }
}
