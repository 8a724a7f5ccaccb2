// The vault side of a synchronisation pass: reading the stamps, selecting rows for the uploads,
// writing fetched records only while they are newer, and putting finished downloads in place.
// Rows are made and checked with plain SQLite (RawDb), not with the code under test.
#include "VaultFixture.h"
#include "attachments/AttachmentStore.h"
#include "session/SignedInUser.h"
#include "store/AttachmentCommit.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"
#include "store/RowValues.h"
#include "store/SqlConnection.h"
#include "store/StoreError.h"
#include "store/VaultTime.h"
#include "sync/SyncPlan.h"
#include "sync/SyncStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <variant>

using namespace kavira;
using namespace kavira::test;

namespace {

const QString F1 = QStringLiteral("F1F1F1F1-0000-4000-8000-000000000001");
const QString F2 = QStringLiteral("F2F2F2F2-0000-4000-8000-000000000002");
const QString F3 = QStringLiteral("F3F3F3F3-0000-4000-8000-000000000003");
const QString I1 = QStringLiteral("E1E1E1E1-0000-4000-8000-000000000001");
const QString I2 = QStringLiteral("E2E2E2E2-0000-4000-8000-000000000002");
const QString I3 = QStringLiteral("E3E3E3E3-0000-4000-8000-000000000003");

ServerFolder serverFolder(const QString& guid, double lastUpdate, qint64 status = 1)
{
    ServerFolder folder;
    folder.guid = guid;
    folder.name = QStringLiteral("c2VydmVy");
    folder.order = 7;
    folder.color = QStringLiteral("112233");
    folder.icon = QStringLiteral("S");
    folder.status = status;
    folder.lastUpdate = lastUpdate;
    return folder;
}

ServerItem serverItem(const QString& guid, double lastUpdate, std::optional<QString> folder = std::nullopt)
{
    ServerItem item;
    item.guid = guid;
    item.classGuid = std::move(folder);
    item.name = QStringLiteral("bmV3");
    item.password = QStringLiteral("cHc=");
    item.order = 4;
    item.status = 1;
    item.lastUpdate = lastUpdate;
    return item;
}

void writeFile(const QString& path, const QByteArray& bytes, const QDateTime& modified)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.flush(); // a later flush would stamp the file with the present time
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The vault's stamps as the pass read them before it read them through the stamps index: every
// row of a scan of the tables (NOT INDEXED: table order) as SqlRow values, converted value by value.
// A stamp that is not a number throws; a row whose GUID is not a UUID is named and its stamps are
// not read.
double referenceStamp(const SqlRow& row, const QString& column)
{
    const QVariant* value = row.find(column);
    if (!value || value->isNull()) {
        return 0;
    }
    bool ok = false;
    const double number =
        value->typeId() == QMetaType::QString ? value->toString().toDouble(&ok) : value->toDouble(&ok);
    if (!ok) {
        throw StoreError("not a number");
    }
    return number;
}

SyncStamps referenceStamps(const QString& databasePath)
{
    const std::shared_ptr<SqlConnection> db = SqlConnection::open(databasePath);
    SyncStamps stamps;
    for (const SqlRow& row : db->query(QStringLiteral("SELECT PassClassGUID AS GUID, PassClassLastUpdate AS "
                                                      "lastUpdate FROM PassClass NOT INDEXED"))) {
        const QString guid = row.value("GUID").toString();
        if (!AttachmentStore::isGuid(guid)) {
            stamps.rejected.append(
                QStringLiteral("local folder GUID \"%1\" is not a UUID; skipped").arg(guid.left(64)));
            continue;
        }
        stamps.folders.append(FolderStamp{guid, referenceStamp(row, "lastUpdate")});
    }
    for (const SqlRow& row : db->query(QStringLiteral(
             "SELECT PassItemGUID AS GUID, PassItemImage AS image, PassItemAudio AS audio, PassItemPhoto AS "
             "photo, PassItemIsImage AS isImage, PassItemIsAudio AS isAudio, PassItemIsPhoto AS isPhoto, "
             "PassItemLastUpdate AS lastUpdate FROM PassItem NOT INDEXED"))) {
        const QString guid = row.value("GUID").toString();
        if (!AttachmentStore::isGuid(guid)) {
            stamps.rejected.append(
                QStringLiteral("local entry GUID \"%1\" is not a UUID; skipped").arg(guid.left(64)));
            continue;
        }
        ItemStamp stamp;
        stamp.guid = guid;
        stamp.image = referenceStamp(row, "image");
        stamp.audio = referenceStamp(row, "audio");
        stamp.photo = referenceStamp(row, "photo");
        stamp.isImage = rowvalues::flag(row, "isImage");
        stamp.isAudio = rowvalues::flag(row, "isAudio");
        stamp.isPhoto = rowvalues::flag(row, "isPhoto");
        stamp.lastUpdate = referenceStamp(row, "lastUpdate");
        stamps.items.append(stamp);
    }
    return stamps;
}

// SQL literals for the values a vault's stamp columns may hold, written by this program, by older
// ones or by hand.
QString randomGuidLiteral(QRandomGenerator& random, const QStringList& used)
{
    switch (random.bounded(12)) {
    case 0:
        return QStringLiteral("NULL");
    case 1:
        return QStringLiteral("'not-a-guid'");
    case 2:
        return QStringLiteral("42");
    case 3:
        return QStringLiteral("X'00FF'"); // a blob
    case 4:
    case 5:
        if (!used.isEmpty()) {
            return QLatin1Char('\'') + used.at(random.bounded(used.size())) +
                   QLatin1Char('\''); // a duplicate
        }
        [[fallthrough]];
    default: {
        QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return QLatin1Char('\'') + (random.bounded(4) == 0 ? guid : guid.toUpper()) + QLatin1Char('\'');
    }
    }
}

QString randomStampLiteral(QRandomGenerator& random)
{
    const double time = 1700000000 + random.bounded(100000) / 7.0;
    switch (random.bounded(9)) {
    case 0:
        return QStringLiteral("NULL");
    case 1:
        return QString::number(static_cast<qint64>(time)); // an integer
    case 2:
        return QStringLiteral("'%1'").arg(time, 0, 'f', 6); // a decimal text
    case 3:
        return QStringLiteral("' %1 '").arg(time, 0, 'f', 3); // with blanks
    case 4:
        return QStringLiteral("0");
    default:
        return QString::number(time, 'f', 6);
    }
}

QString randomFlagLiteral(QRandomGenerator& random)
{
    static const char* const flags[] = {"0",   "1",   "1",   "2",     "-1", "NULL",
                                        "1.0", "1.7", "'1'", "'2.5'", "0.4"};
    return QString::fromLatin1(flags[random.bounded(static_cast<int>(std::size(flags)))]);
}

} // namespace

class SyncStoreTest : public VaultFixture
{
protected:
    void SetUp() override
    {
        VaultFixture::SetUp();
        vault = run(VaultDatabase::instance().vault());
        context.userDirectory = SignedInUser::directory();
        context.passStart = QDateTime::currentDateTime();
    }

    void addFolder(const QString& guid, double lastUpdate, int status = 1)
    {
        raw().exec(QStringLiteral("INSERT INTO PassClass (PassClassName, PassClassLastUpdate, PassClassGUID, "
                                  "PassClassOrder, Status) VALUES ('', %1, '%2', 3, %3)")
                       .arg(lastUpdate, 0, 'f', 6)
                       .arg(guid)
                       .arg(status));
    }
    // An entry row with the given picture and voice-note columns ("NULL" allowed).
    void addItem(const QString& guid, double lastUpdate, qint64 folderId = 0, const QString& isImage = "0",
                 const QString& image = "NULL", const QString& isAudio = "0", const QString& audio = "NULL")
    {
        raw().exec(
            QStringLiteral("INSERT INTO PassItem (PassItemName, PassItemClassID, PassItemLastUpdate, "
                           "PassItemGUID, PassItemOrder, PassItemIsImage, PassItemImage, PassItemIsAudio, "
                           "PassItemAudio, Status) VALUES ('', %1, %2, '%3', 1, %4, %5, %6, %7, 1)")
                .arg(folderId)
                .arg(lastUpdate, 0, 'f', 6)
                .arg(guid, isImage, image, isAudio, audio));
    }
    QVariantMap itemRow(const QString& guid)
    {
        const QList<QVariantMap> rows =
            raw().rows(QStringLiteral("SELECT * FROM PassItem WHERE PassItemGUID = '%1'").arg(guid));
        return rows.isEmpty() ? QVariantMap() : rows.first();
    }
    QVariantMap folderRow(const QString& guid)
    {
        const QList<QVariantMap> rows =
            raw().rows(QStringLiteral("SELECT * FROM PassClass WHERE PassClassGUID = '%1'").arg(guid));
        return rows.isEmpty() ? QVariantMap() : rows.first();
    }
    QString attachment(const QString& guid, const char* suffix) const
    {
        return context.userDirectory + "/" + guid + suffix;
    }
    bool commitOne(const FileTransfer& transfer, const QString& part)
    {
        return run(SyncStore::commitDownloads(vault, {{transfer, part}}, context)) ==
               QStringList({transfer.file});
    }

    VaultHandle vault;
    SyncStore::WriteContext context;
};

TEST_F(SyncStoreTest, StampsOfEveryRowNullAsZeroTextAsNumber)
{
    addFolder(F1, 100.5, 3);
    addItem(I1, 200.25, 0, "1", "'150.125'", "0", "NULL");
    raw().exec("INSERT INTO PassItem (PassItemGUID, PassItemLastUpdate, Status) VALUES ('not-a-guid', 1, 1)");
    const SyncStamps stamps = run(SyncStore::readStamps(vault));
    ASSERT_EQ(stamps.folders.size(), 1);
    EXPECT_EQ(stamps.folders.at(0), (FolderStamp{F1, 100.5}));
    ASSERT_EQ(stamps.items.size(), 1);
    EXPECT_EQ(stamps.items.at(0).image, 150.125);
    EXPECT_EQ(stamps.items.at(0).isImage, 1);
    EXPECT_EQ(stamps.items.at(0).audio, 0);
    EXPECT_EQ(stamps.items.at(0).lastUpdate, 200.25);
    ASSERT_EQ(stamps.rejected.size(), 1);
    EXPECT_TRUE(stamps.rejected.at(0).contains("not-a-guid"));

    raw().exec(
        QStringLiteral("UPDATE PassItem SET PassItemAudio = 'soon' WHERE PassItemGUID = '%1'").arg(I1));
    expectThrows<StoreError>(SyncStore::readStamps(vault));
}

// Random vaults: GUIDs not in table order, duplicates, GUIDs that are no UUID, stamps and flags of
// every storage type, rows of every status. The stamps read through the index are the table scan's,
// in the table's order, and so is every plan made from them; a stamp that is not a number fails
// both readings, unless its row is left out for its GUID.
TEST_F(SyncStoreTest, StampsReadThroughTheIndexAreTheTableScansInTableOrder)
{
    QRandomGenerator random(20261216);
    for (int round = 0; round < 40; ++round) {
        raw().exec(QStringLiteral("BEGIN; DELETE FROM PassItem; DELETE FROM PassClass;"));
        QStringList used;
        const int folders = random.bounded(4);
        for (int i = 0; i < folders; ++i) {
            const QString guid = randomGuidLiteral(random, used);
            raw().exec(
                QStringLiteral("INSERT INTO PassClass (PassClassID, PassClassGUID, PassClassLastUpdate, "
                               "Status) VALUES (%1, %2, %3, %4)")
                    .arg(random.bounded(1, 1000000))
                    .arg(guid, randomStampLiteral(random))
                    .arg(random.bounded(1, 4)));
        }
        const int items = random.bounded(60);
        QSet<int> ids;
        for (int i = 0; i < items; ++i) {
            int id = random.bounded(1, 1000000); // table order is not insertion order
            while (ids.contains(id)) {
                id = random.bounded(1, 1000000);
            }
            ids.insert(id);
            const QString guid = randomGuidLiteral(random, used);
            if (guid.startsWith(QLatin1Char('\''))) {
                used.append(guid.mid(1, guid.size() - 2));
            }
            raw().exec(
                QStringLiteral(
                    "INSERT INTO PassItem (PassItemID, PassItemGUID, PassItemClassID, PassItemImage, "
                    "PassItemAudio, PassItemPhoto, PassItemIsImage, PassItemIsAudio, PassItemIsPhoto, "
                    "PassItemLastUpdate, Status) VALUES (%1, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11)")
                    .arg(id)
                    .arg(guid)
                    .arg(random.bounded(3))
                    .arg(randomStampLiteral(random), randomStampLiteral(random), randomStampLiteral(random),
                         randomFlagLiteral(random), randomFlagLiteral(random), randomFlagLiteral(random),
                         randomStampLiteral(random))
                    .arg(random.bounded(1, 4)));
        }
        if (round % 5 == 4 && items > 0) {
            // One stamp that is no number, in a random row.
            raw().exec(QStringLiteral("UPDATE PassItem SET PassItemAudio = 'soon' WHERE PassItemID = (SELECT "
                                      "PassItemID FROM PassItem ORDER BY PassItemID LIMIT 1 OFFSET %1)")
                           .arg(random.bounded(items)));
        }
        raw().exec(QStringLiteral("COMMIT"));

        std::variant<SyncStamps, std::string> expected;
        try {
            expected = referenceStamps(VaultDatabase::databaseFilePath(kUser));
        } catch (const StoreError& error) {
            expected = std::string(error.what());
        }
        // What changed after a moment among the stamps (or before all of them), as the send of the
        // changes since the last pass reads it.
        const double since = 1700000000 + random.bounded(100000) / 7.0 - (round % 7 == 0 ? 100000 : 0);
        const auto readChangedAfter = [this, since] {
            return vault.run(
                [since](SqlConnection& db) { return SyncStore::readStampsChangedAfter(db, since); });
        };
        if (std::holds_alternative<std::string>(expected)) {
            expectThrows<StoreError>(SyncStore::readStamps(vault));
            expectThrows<StoreError>(readChangedAfter());
            continue;
        }
        const SyncStamps& reference = std::get<SyncStamps>(expected);
        const SyncStamps read = run(SyncStore::readStamps(vault));
        EXPECT_EQ(read.folders, reference.folders) << "round " << round;
        EXPECT_EQ(read.items, reference.items) << "round " << round;
        EXPECT_EQ(read.rejected, reference.rejected) << "round " << round;

        const auto changedAfterSince = [since](QList<ItemStamp> items) {
            items.removeIf([since](const ItemStamp& stamp) {
                return std::max({stamp.lastUpdate, stamp.image, stamp.audio, stamp.photo}) <= since;
            });
            return items;
        };
        const SyncStamps changed = run(readChangedAfter());
        EXPECT_EQ(changed.folders, reference.folders) << "round " << round;
        EXPECT_EQ(changedAfterSince(changed.items), changedAfterSince(reference.items)) << "round " << round;

        // Against a server that holds some of them, older, newer or alike, and some of its own.
        SyncStamps server;
        for (const ItemStamp& stamp : reference.items) {
            if (random.bounded(3) != 0) {
                ItemStamp theirs = stamp;
                theirs.lastUpdate += random.bounded(3) - 1;
                theirs.image += random.bounded(3) - 1;
                theirs.isImage = random.bounded(2);
                server.items.append(theirs);
            }
        }
        server.items.append(ItemStamp{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), 0, 0, 0,
                                      1, 0, 0, 1700000000});
        EXPECT_EQ(SyncPlan::make(server, read), SyncPlan::make(server, reference)) << "round " << round;
    }
}

TEST_F(SyncStoreTest, TheEntriesStampsAreReadFromTheStampsIndexAlone)
{
    // Dropped, as an older program's vault lacks it: the next open makes it again.
    raw().exec(QStringLiteral("DROP INDEX PassItemStamps"));
    run(VaultDatabase::instance().closeVault());
    vault = run(VaultDatabase::instance().vault());
    // (Reading the schema first: an EXPLAIN on the raw connection does not notice the new index.)
    EXPECT_EQ(raw().scalar("SELECT count(*) FROM sqlite_master WHERE name = 'PassItemStamps'").toInt(), 1);
    const QList<QVariantMap> plan =
        raw().rows(QStringLiteral("EXPLAIN QUERY PLAN ") + SyncStore::kItemStampsQuery);
    ASSERT_EQ(plan.size(), 1);
    EXPECT_EQ(plan.first().value("detail").toString(), "SCAN PassItem USING COVERING INDEX PassItemStamps");
}

TEST_F(SyncStoreTest, RowsForTheUploadsWithTheFolderGuidOfEachEntry)
{
    addFolder(F1, 1);
    const qint64 folderId = raw().lastInsertId();
    addItem(I1, 2, folderId);
    addItem(I2, 3, 0);
    addItem(I3, 4, 999); // a folder id that names no folder
    const QList<SqlRow> rows = run(SyncStore::itemRows(vault, {I1, I2, I3}));
    ASSERT_EQ(rows.size(), 3);
    QHash<QString, QVariant> folderOf;
    for (const SqlRow& row : rows) {
        folderOf.insert(row.value("PassItemGUID").toString(), row.value("classGUID"));
    }
    EXPECT_EQ(folderOf.value(I1).toString(), F1);
    EXPECT_TRUE(folderOf.value(I2).isNull());
    EXPECT_TRUE(folderOf.value(I3).isNull());
    EXPECT_EQ(run(SyncStore::folderRows(vault, {F1, F2})).size(), 1);
}

TEST_F(SyncStoreTest, ManyGuidsAreSelectedInSlices)
{
    raw().exec("BEGIN");
    QStringList guids;
    for (int i = 0; i < 12001; ++i) {
        const QString guid = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        guids.append(guid);
        raw().exec(QStringLiteral("INSERT INTO PassItem (PassItemGUID, PassItemLastUpdate) VALUES ('%1', 1)")
                       .arg(guid));
    }
    raw().exec("COMMIT");
    EXPECT_EQ(run(SyncStore::itemRows(vault, guids)).size(), 12001);
}

TEST_F(SyncStoreTest, OnlyRecordsNewerThanTheRowAreWritten)
{
    addFolder(F1, 100);
    addFolder(F2, 100);
    addItem(I1, 100);
    addItem(I2, 300);
    ServerChanges changes;
    changes.folders = {serverFolder(F1, 200), serverFolder(F2, 100), serverFolder(F3, 50)};
    changes.items = {serverItem(I1, 200), serverItem(I2, 200), serverItem(I3, 10)};
    const SyncStore::ApplyResult result = run(SyncStore::applyChanges(vault, changes, context));
    EXPECT_EQ(result.foldersWritten, 2);
    EXPECT_EQ(result.foldersKept, 1);
    EXPECT_EQ(result.itemsWritten, 2);
    EXPECT_EQ(result.itemsKept, 1);

    const QVariantMap f1 = folderRow(F1);
    EXPECT_EQ(f1.value("PassClassName").toString(), "c2VydmVy"); // stored exactly as received
    EXPECT_EQ(f1.value("PassClassOrder").toLongLong(), 7);
    EXPECT_EQ(f1.value("PassClassColor").toString(), "112233");
    EXPECT_EQ(f1.value("PassClassLastUpdate").toDouble(), 200);
    EXPECT_EQ(folderRow(F2).value("PassClassName").toString(), ""); // equal stamp: kept
    EXPECT_EQ(folderRow(F3).value("PassClassIcon").toString(), "S");
    EXPECT_EQ(raw().scalar("SELECT count(*) FROM PassClass").toInt(), 3);

    EXPECT_EQ(itemRow(I1).value("PassItemPassword").toString(), "cHc=");
    EXPECT_EQ(itemRow(I1).value("PassItemLastUpdate").toDouble(), 200);
    EXPECT_EQ(itemRow(I2).value("PassItemLastUpdate").toDouble(), 300); // local edit newer: kept
    EXPECT_EQ(itemRow(I2).value("PassItemName").toString(), "");
    EXPECT_EQ(itemRow(I3).value("Status").toInt(), 1);
}

TEST_F(SyncStoreTest, FetchedEntriesLandInTheirFolderOrInNone)
{
    addFolder(F1, 100);
    const qint64 f1 = raw().lastInsertId();
    ServerChanges changes;
    changes.items = {serverItem(I1, 10, F1), serverItem(I3, 10, F3)};
    run(SyncStore::applyChanges(vault, changes, context));
    EXPECT_EQ(itemRow(I1).value("PassItemClassID").toLongLong(), f1);
    EXPECT_EQ(itemRow(I3).value("PassItemClassID").toLongLong(), 0); // unknown folder
    EXPECT_EQ(itemRow(I3).value("PassItemLastUpdate").toDouble(), 10);
}

TEST_F(SyncStoreTest, EntriesLeftInADeletedFolderMoveToNoFolderOnceSettled)
{
    addFolder(F1, 100);
    const qint64 f1 = raw().lastInsertId();
    addFolder(F2, 100);
    const qint64 f2 = raw().lastInsertId();
    addItem(I1, 500, f1); // a local entry newer than the folder's deletion
    ServerChanges changes;
    changes.folders = {serverFolder(F1, 200, 3)};
    changes.items = {serverItem(I2, 10, F1), serverItem(I3, 10, F2)}; // one arrives for the deleted folder
    run(SyncStore::applyChanges(vault, changes, context));
    EXPECT_EQ(folderRow(F1).value("Status").toInt(), 3);
    EXPECT_EQ(itemRow(I2).value("PassItemClassID").toLongLong(), f1);

    // I2's picture did not arrive in this pass: it waits, so that its flags are the server's when it
    // goes up.
    const double before = nowSeconds();
    EXPECT_EQ(run(SyncStore::detachFromDeletedFolders(vault, {I2})), QStringList({I1}));
    EXPECT_EQ(itemRow(I1).value("PassItemClassID").toLongLong(), 0);
    EXPECT_GE(itemRow(I1).value("PassItemLastUpdate").toDouble(), before); // goes up with a new stamp
    EXPECT_EQ(itemRow(I2).value("PassItemClassID").toLongLong(), f1);
    EXPECT_EQ(itemRow(I3).value("PassItemClassID").toLongLong(), f2); // an active folder keeps its entries
    EXPECT_EQ(run(SyncStore::detachFromDeletedFolders(vault, {})), QStringList({I2}));
    EXPECT_TRUE(run(SyncStore::detachFromDeletedFolders(vault, {})).isEmpty());
}

TEST_F(SyncStoreTest, AttachmentsOfFetchedEntries)
{
    // I1 has a picture and a voice note here; the newer server record has the voice note only.
    addItem(I1, 100, 0, "1", "50.5", "1", "60.5");
    const QDateTime old = context.passStart.addSecs(-60);
    writeFile(attachment(I1, "_i.l"), "old picture", old);
    writeFile(attachment(I1, "_a.l"), "voice", old);
    ServerItem existing = serverItem(I1, 200);
    existing.isAudio = 1;
    existing.audio = 70.5;
    existing.image = 0;
    // I3 removed its picture here (stamp 90.5), but the newer record still has one: the stamp
    // goes to 0 so that the picture is downloaded until it arrives.
    addItem(I3, 100, 0, "0", "90.5");
    ServerItem keeps = serverItem(I3, 200);
    keeps.isImage = 1;
    keeps.image = 40.25;
    // I2 is new: its picture is still to come, its voice note is absent with no stamp at all.
    ServerItem fresh = serverItem(I2, 200);
    fresh.isImage = 1;
    fresh.image = 80.25;
    ServerChanges changes;
    changes.items = {existing, fresh, keeps};
    run(SyncStore::applyChanges(vault, changes, context));

    const QVariantMap i1 = itemRow(I1);
    EXPECT_EQ(i1.value("PassItemIsImage").toInt(), 0);
    EXPECT_EQ(i1.value("PassItemImage").toDouble(), 0);
    EXPECT_FALSE(i1.value("PassItemImage").isNull());
    EXPECT_FALSE(QFile::exists(attachment(I1, "_i.l")));
    EXPECT_EQ(i1.value("PassItemIsAudio").toInt(), 1); // left to the download
    EXPECT_EQ(i1.value("PassItemAudio").toDouble(), 60.5);
    EXPECT_TRUE(QFile::exists(attachment(I1, "_a.l")));

    EXPECT_EQ(itemRow(I3).value("PassItemImage").toDouble(), 0);
    EXPECT_EQ(itemRow(I3).value("PassItemIsImage").toInt(), 0);
    const QVariantMap i2 = itemRow(I2);
    EXPECT_EQ(i2.value("PassItemIsImage").toInt(), 0);
    EXPECT_EQ(i2.value("PassItemImage").toDouble(), 0);
    for (const char* column : {"PassItemImage", "PassItemAudio", "PassItemPhoto"}) {
        EXPECT_FALSE(i2.value(column).isNull()) << column; // a NULL stamp would fail later passes
    }
}

TEST_F(SyncStoreTest, AFileChangedDuringThePassIsNotDeleted)
{
    addItem(I1, 100, 0, "1", "50.5");
    writeFile(attachment(I1, "_i.l"), "new picture", context.passStart.addSecs(1));
    ServerChanges changes;
    changes.items = {serverItem(I1, 200)};
    const SyncStore::ApplyResult result = run(SyncStore::applyChanges(vault, changes, context));
    EXPECT_EQ(readFile(attachment(I1, "_i.l")), "new picture");
    EXPECT_EQ(result.fileNotes.size(), 1);
}

TEST_F(SyncStoreTest, ADownloadReplacesTheFileOnlyWhileTheRowIsAsPlanned)
{
    addItem(I1, 100, 0, "1", "50.5");
    const QString target = attachment(I1, "_i.l");
    const QString part = target + ".part";
    writeFile(target, "old", context.passStart.addSecs(-60));

    FileTransfer transfer;
    transfer.file = I1 + "_i.l";
    transfer.guid = I1;
    transfer.type = "image";
    transfer.kind = AttachmentKind::Picture;
    transfer.timestamp = 90.75;
    transfer.plannedFlag = 1;
    transfer.plannedStamp = 40; // the row shows 50.5: changed here since the plan
    writeFile(part, "downloaded", context.passStart);
    EXPECT_FALSE(commitOne(transfer, part));
    EXPECT_EQ(readFile(target), "old");
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_EQ(itemRow(I1).value("PassItemImage").toDouble(), 50.5);

    transfer.plannedStamp = 50.5;
    writeFile(part, "downloaded", context.passStart);
    EXPECT_TRUE(commitOne(transfer, part));
    EXPECT_EQ(readFile(target), "downloaded");
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_EQ(itemRow(I1).value("PassItemImage").toDouble(), 90.75);
    EXPECT_EQ(itemRow(I1).value("PassItemIsImage").toInt(), 1);

    // A file written here after the pass began is the user's: kept.
    writeFile(target, "edited", context.passStart.addSecs(2));
    transfer.plannedStamp = 90.75;
    writeFile(part, "downloaded again", context.passStart);
    EXPECT_FALSE(commitOne(transfer, part));
    EXPECT_EQ(readFile(target), "edited");

    // No row (its fetch failed): nothing is written.
    transfer.guid = I2;
    transfer.file = I2 + "_i.l";
    writeFile(part, "orphan", context.passStart);
    EXPECT_FALSE(commitOne(transfer, part));
    EXPECT_FALSE(QFile::exists(attachment(I2, "_i.l")));
}

TEST_F(SyncStoreTest, DownloadsAreCommittedInBatchesEachOnItsOwnMerits)
{
    addItem(I1, 100, 0, "0", "0");
    addItem(I2, 100, 0, "0", "7"); // changed here since the plan
    QList<SyncStore::FinishedDownload> batch;
    for (const QString& guid : {I1, I2}) {
        FileTransfer transfer;
        transfer.file = guid + "_i.l";
        transfer.guid = guid;
        transfer.kind = AttachmentKind::Picture;
        transfer.timestamp = 50.25;
        const QString part = attachment(guid, "_i.l.part");
        writeFile(part, guid.toUtf8(), context.passStart);
        batch.append({transfer, part});
    }
    EXPECT_EQ(run(SyncStore::commitDownloads(vault, batch, context)), QStringList({I1 + "_i.l"}));
    EXPECT_EQ(readFile(attachment(I1, "_i.l")), I1.toUtf8());
    EXPECT_EQ(itemRow(I1).value("PassItemIsImage").toInt(), 1);
    EXPECT_FALSE(QFile::exists(attachment(I2, "_i.l")));
    EXPECT_EQ(itemRow(I2).value("PassItemImage").toDouble(), 7);
    EXPECT_FALSE(QFile::exists(batch[0].partPath));
    EXPECT_FALSE(QFile::exists(batch[1].partPath));
}

TEST_F(SyncStoreTest, ABatchLeavesItsRecordsToTheNextCommitWhichClearsThemAndNothingIsUndone)
{
    // A batch of downloads leaves the records of its replacements (all made) for the next commit's
    // transaction, which saves it one transaction. The next commits clear them, and neither they nor
    // an open make a replacement again over a later change of the same file.
    const auto download = [&](const QString& guid, const QByteArray& bytes, double stamp, double planned) {
        FileTransfer transfer;
        transfer.file = guid + "_i.l";
        transfer.guid = guid;
        transfer.kind = AttachmentKind::Picture;
        transfer.timestamp = stamp;
        transfer.plannedFlag = planned > 0 ? 1 : 0;
        transfer.plannedStamp = planned;
        const QString part = attachment(guid, "_i.l.part");
        // Older than the pass: a file put in place by an earlier pass, not one changed here since.
        writeFile(part, bytes, context.passStart.addSecs(-10));
        return run(SyncStore::commitDownloads(vault, {{transfer, part}}, context));
    };
    const auto pending = [&] {
        return raw().scalar(QStringLiteral("SELECT FileName FROM PendingAttachmentFile")).toString();
    };
    addItem(I1, 100, 0, "0", "0");
    addItem(I2, 100, 0, "0", "0");

    EXPECT_EQ(download(I1, "first", 50.25, 0), QStringList({I1 + "_i.l"}));
    EXPECT_EQ(pending(), I1 + "_i.l");
    EXPECT_EQ(download(I2, "other", 50.25, 0), QStringList({I2 + "_i.l"}));
    EXPECT_EQ(pending(), I2 + "_i.l"); // the first batch's record went with the second batch
    // The same file again, while the record of its first download is still there.
    EXPECT_EQ(download(I2, "second", 60.5, 50.25), QStringList({I2 + "_i.l"}));
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT count(*) FROM PendingAttachmentFile")).toInt(), 1);
    EXPECT_EQ(readFile(attachment(I2, "_i.l")), "second");

    // The entry's picture removed here afterwards (a commit that clears at once).
    auto removing = vault.run([&](SqlConnection& db) {
        AttachmentCommit files(db, context.userDirectory, "test-remove");
        files.remove(I2 + "_i.l");
        files.commit([&] { db.execute(QStringLiteral("UPDATE PassItem SET PassItemIsImage = 0")); });
    });
    run(std::move(removing));
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT count(*) FROM PendingAttachmentFile")).toInt(), 0);

    run(VaultDatabase::instance().closeVault());
    vault = run(VaultDatabase::instance().vault());
    EXPECT_EQ(readFile(attachment(I1, "_i.l")), "first");
    EXPECT_FALSE(QFile::exists(attachment(I2, "_i.l")));
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT count(*) FROM PendingAttachmentFile")).toInt(), 0);
}

// Found by fuzzing the records reply applied to a vault: a folder stamped 17000000041125 s (no time
// the vault can show) made every listing of the folder column fail for good; an entry with such an
// attachment stamp did the same to its folder. Beside them, the good records must list.
TEST_F(SyncStoreTest, RecordsWithAStampThatIsNoTimeDoNotBlockTheListings)
{
    const QByteArray reply = R"({"data":{"classes":[
        {"GUID":"F1F1F1F1-0000-4000-8000-000000000001","status":1,"lastUpdate":17000000041125},
        {"GUID":"F2F2F2F2-0000-4000-8000-000000000002","status":1,"lastUpdate":5}],
      "items":[
        {"GUID":"E1E1E1E1-0000-4000-8000-000000000001","classGUID":"F2F2F2F2-0000-4000-8000-000000000002",
         "status":1,"lastUpdate":6,"audio":-1e13},
        {"GUID":"E2E2E2E2-0000-4000-8000-000000000002","classGUID":"F2F2F2F2-0000-4000-8000-000000000002",
         "status":1,"lastUpdate":7}]}})";
    run(SyncStore::applyChanges(vault, ServerChanges::read(QJsonDocument::fromJson(reply).object()),
                                context));

    QList<std::optional<QString>> listed;
    std::optional<qint64> f2;
    for (const Folder& folder : run(FolderRepository::listFolders())) {
        listed.append(folder.guid);
        if (folder.guid == F2) {
            f2 = folder.id;
        }
    }
    EXPECT_FALSE(listed.contains(F1));
    ASSERT_TRUE(f2.has_value());
    const QList<VaultItem> items = run(ItemRepository::listItems(*f2));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.at(0).guid, I2);
}
