// Planning a synchronisation pass from the two sides' stamps, and the comparison of attachment
// stamps at hundredths.
#include "sync/Hundredths.h"
#include "sync/SyncEngine.h"
#include "sync/SyncPlan.h"

#include <QRandomGenerator>

#include <cmath>
#include <gtest/gtest.h>

using namespace kavira;

namespace {

// The four GUIDs sort alphabetically as A, B, C, D. Tests list them in other orders where a plan
// must keep the order it was given and not sort.
const QString A = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
const QString B = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002");
const QString C = QStringLiteral("CCCCCCCC-0000-4000-8000-000000000003");
const QString D = QStringLiteral("DDDDDDDD-0000-4000-8000-000000000004");

// Makes a record stamp without attachments; the two helpers below add them. They take and return
// the stamp by value, so calls can be nested.
ItemStamp item(const QString& guid, double lastUpdate)
{
    ItemStamp stamp;
    stamp.guid = guid;
    stamp.lastUpdate = lastUpdate;
    return stamp;
}

// The flag says that a picture exists and the time says when it last changed. Both are needed,
// because a time with flag 0 stands for a removed picture.
ItemStamp withPicture(ItemStamp stamp, double time)
{
    stamp.isImage = 1;
    stamp.image = time;
    return stamp;
}

ItemStamp withVoiceNote(ItemStamp stamp, double time)
{
    stamp.isAudio = 1;
    stamp.audio = time;
    return stamp;
}

// Keeps the order of the transfers, since that order is part of what the tests expect.
QStringList filesOf(const QList<FileTransfer>& transfers)
{
    QStringList files;
    for (const FileTransfer& transfer : transfers) {
        files.append(transfer.file);
    }
    return files;
}

} // namespace

TEST(SyncPlanTest, EqualSidesPlanNothing)
{
    SyncStamps side;
    side.folders = {FolderStamp{A, 100.5}};
    side.items = {withVoiceNote(withPicture(item(B, 200.25), 150.125), 150.5)};
    // The same stamps serve as both sides, so neither is newer for the folder, the record or
    // either attachment.
    const SyncPlan plan = SyncPlan::make(side, side);
    EXPECT_TRUE(plan.isEmpty());
    EXPECT_EQ(plan.diagnosticLine(), "Sync data: CTS0, CTL0, ITS0, ITL0, FTS0, FTL0");
}

TEST(SyncPlanTest, FoldersGoToTheNewerSideServerOrderFirstThenLocalOnlyInQueryOrder)
{
    SyncStamps server;
    server.folders = {FolderStamp{A, 10}, FolderStamp{B, 20}, FolderStamp{C, 30}};
    SyncStamps local;
    // D only here, B newer here, A older here, C equal.
    local.folders = {FolderStamp{D, 5}, FolderStamp{C, 30}, FolderStamp{B, 21}, FolderStamp{A, 9}};
    const SyncPlan plan = SyncPlan::make(server, local);
    // A goes to the local side because 10 is newer than 9, and C is equal at 30 and goes nowhere.
    EXPECT_EQ(plan.foldersToLocal, QStringList({A}));
    // B is newer here, 21 against 20. D comes after it although it is first in the local list,
    // because folders the server knows are handled before those found only here.
    EXPECT_EQ(plan.foldersToServer, QStringList({B, D}));

    // With one side empty, each folder of the other side is copied in that side's own order. The
    // local result stays D, C, B, A.
    SyncStamps empty;
    EXPECT_EQ(SyncPlan::make(server, empty).foldersToLocal, QStringList({A, B, C}));
    EXPECT_EQ(SyncPlan::make(empty, local).foldersToServer, QStringList({D, C, B, A}));
}

TEST(SyncPlanTest, EntriesAndTheirFiles)
{
    // An empty local stamp means the entry does not exist in this copy. The four lists are the
    // expected records and files in each direction, compared with their order.
    struct Case
    {
        const char* name;
        ItemStamp server;
        std::optional<ItemStamp> local;
        QStringList toServer, toLocal, filesUp, filesDown;
    };
    // An attachment's file name is the entry's GUID plus a suffix that tells picture from voice
    // note.
    const QString pic = A + "_i.l";
    const QString voice = A + "_a.l";
    // Records are compared by lastUpdate and attachments by their own times, so one entry can send
    // its picture up and fetch its voice note in the same pass. Attachment times are cut to
    // hundredths first: 5.129 and 5.121 both become 5.12, and no file moves. When one side's
    // record wins, attachments that just the other side has can be decided by the record instead,
    // as the last two cases show.
    const Case cases[] = {
        {"server newer record, same files",
         withPicture(item(A, 20), 5),
         withPicture(item(A, 10), 5),
         {},
         {A},
         {},
         {}},
        {"local newer record", item(A, 10), item(A, 20), {A}, {}, {}, {}},
        {"equal records, newer server picture",
         withPicture(item(A, 10), 6),
         withPicture(item(A, 10), 5),
         {},
         {},
         {},
         {pic}},
        {"equal records, newer local picture",
         withPicture(item(A, 10), 5),
         withPicture(item(A, 10), 6),
         {},
         {},
         {pic},
         {}},
        {"picture stamps equal at hundredths",
         withPicture(item(A, 10), 5.129),
         withPicture(item(A, 10), 5.121),
         {},
         {},
         {},
         {}},
        {"server has no file: never downloaded", item(A, 10), withPicture(item(A, 10), 1), {}, {}, {pic}, {}},
        {"voice note before picture, downloads before uploads",
         withVoiceNote(withPicture(item(A, 10), 1), 9),
         withVoiceNote(withPicture(item(A, 10), 8), 2),
         {},
         {},
         {pic},
         {voice}},
        {"only on the server: fetched with every file it holds",
         withVoiceNote(withPicture(item(A, 10), 1), 1),
         std::nullopt,
         {},
         {A},
         {},
         {voice, pic}},
        // The newer server record keeps a picture this copy removed after the file's stamp: the file
        // comes, or this copy would stay without the picture the winning record has.
        {"newer server record brings an attachment removed here",
         withPicture(item(A, 30), 5),
         [] {
             // Built by hand because withPicture would set the flag. The removal time of 20 is
             // later than the server picture's 5, so comparing times alone would wrongly leave the
             // file out.
             ItemStamp removed = item(A, 20);
             removed.image = 20; // removal stamp, flag 0
             return removed;
         }(),
         {},
         {A},
         {},
         {pic}},
        // The newer local record has no picture: once it is up the server drops its file.
        {"newer local record without the attachment",
         withPicture(item(A, 10), 9),
         item(A, 20),
         {A},
         {},
         {},
         {}},
    };
    // Each case gets fresh stamps holding a single entry, so no case can influence another. The
    // name in the message tells which row failed.
    for (const Case& c : cases) {
        SyncStamps server;
        server.items = {c.server};
        SyncStamps local;
        if (c.local) {
            local.items = {*c.local};
        }
        const SyncPlan plan = SyncPlan::make(server, local);
        EXPECT_EQ(plan.itemsToServer, c.toServer) << c.name;
        EXPECT_EQ(plan.itemsToLocal, c.toLocal) << c.name;
        EXPECT_EQ(filesOf(plan.filesToServer), c.filesUp) << c.name;
        EXPECT_EQ(filesOf(plan.filesToLocal), c.filesDown) << c.name;
    }
}

TEST(SyncPlanTest, LocalOnlyEntryUploadsItsFilesThenItsRecord)
{
    SyncStamps local;
    // The picture is added before the voice note, yet the voice note must come first among the
    // transfers. C has no attachments and adds just its record.
    local.items = {withVoiceNote(withPicture(item(B, 10), 3.5), 4.5), item(C, 11)};
    const SyncPlan plan = SyncPlan::make(SyncStamps{}, local);
    EXPECT_EQ(plan.itemsToServer, QStringList({B, C}));
    ASSERT_EQ(plan.filesToServer.size(), 2);
    const FileTransfer& voice = plan.filesToServer.at(0);
    EXPECT_EQ(voice.file, B + "_a.l");
    EXPECT_EQ(voice.guid, B);
    EXPECT_EQ(voice.type, "audio");
    // An upload carries the local attachment's time, not the record's time of 10. Both 4.5 and 3.5
    // are exact in binary, so comparing with equality is sound.
    EXPECT_EQ(voice.timestamp, 4.5);
    EXPECT_EQ(plan.filesToServer.at(1).type, "image");
    EXPECT_EQ(plan.filesToServer.at(1).timestamp, 3.5);
}

TEST(SyncPlanTest, DownloadsCarryTheServerStampAndWhatTheVaultShowed)
{
    SyncStamps server;
    server.items = {withPicture(item(A, 10), 7.25), withPicture(item(B, 10), 8.5)};
    SyncStamps local;
    local.items = {withPicture(item(A, 10), 3.75)};
    // A is downloaded because 7.25 is newer than 3.75, and B because this copy does not have it.
    const SyncPlan plan = SyncPlan::make(server, local);
    ASSERT_EQ(plan.filesToLocal.size(), 2);
    EXPECT_EQ(plan.filesToLocal.at(0).timestamp, 7.25);
    // The planned values describe the local attachment at planning time, while timestamp is the
    // server's. For A they are flag 1 and 3.75. B has no local entry, so both are 0.
    EXPECT_EQ(plan.filesToLocal.at(0).plannedFlag, 1);
    EXPECT_EQ(plan.filesToLocal.at(0).plannedStamp, 3.75);
    EXPECT_EQ(plan.filesToLocal.at(1).plannedFlag, 0);
    EXPECT_EQ(plan.filesToLocal.at(1).plannedStamp, 0);
}

TEST(SyncPlanTest, AnAttachmentThisCopyLacksIsPlannedAgainstTheStampTheFetchLeaves)
{
    SyncStamps server;
    server.items = {withPicture(item(A, 30), 5)};
    SyncStamps local;
    local.items = {item(A, 20)};
    local.items[0].image = 20; // removed here at 20
    // The record itself is fetched too, as 30 is newer than 20. The planned stamp must match the
    // entry after that write, and the removal time of 20 no longer exists by then.
    const SyncPlan plan = SyncPlan::make(server, local);
    ASSERT_EQ(plan.filesToLocal.size(), 1);
    EXPECT_EQ(plan.filesToLocal[0].plannedFlag, 0);
    EXPECT_EQ(plan.filesToLocal[0].plannedStamp, 0); // writing the newer record sets it to 0
}

TEST(SyncPlanTest, DuplicateLocalGuidsCountTheFirstRow)
{
    SyncStamps server;
    server.items = {item(A, 10)};
    SyncStamps local;
    local.items = {item(A, 5), item(A, 50)};
    // The first row, at 5, is older than the server's 10, so the entry is fetched once. Had the
    // row at 50 counted, the entry would have gone to the server instead.
    EXPECT_EQ(SyncPlan::make(server, local).itemsToLocal, QStringList({A}));
}

TEST(HundredthsTest, CutsWithoutRounding)
{
    struct Case
    {
        double a;
        double b;
        bool newer;
    };
    // Times are cut toward zero, also below zero: -1.239 becomes -1.23, not -1.24. Near
    // 1700000000, neighbouring doubles are about 0.00000024 apart, so .13 is stored only
    // approximately. The second row still needs it to cut to .13, or it would equal the .12 of
    // .129.
    const Case cases[] = {
        {1700000000.129, 1700000000.121, false}, // same hundredths
        {1700000000.13, 1700000000.129, true},
        {1700000000.999999, 1700000001.0, false}, // .99 < 1.00
        {1700000001.0, 1700000000.999999, true},
        {0.0, 0.0, false},
        {0.01, 0.0, true},
        {0.009, 0.0, false},
        {1700000000.0, 1699999999.99, true}, // whole number: the text path
        {-1.239, -1.231, false},             // both -1.23
        {-1.22, -1.231, true},
        {5.1, 5.1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyncEngine::newerAtHundredths(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    }
}

TEST(HundredthsTest, ArithmeticCutAgreesWithTheTextRule)
{
    // Stamps as the vault makes them (microseconds times 1e-6), values on the edges of hundredths,
    // and small and whole numbers.
    QRandomGenerator random(20261215);
    // The fixed seed gives the same numbers on every run, so a failure can be repeated. The four
    // kinds of value take turns, 50000 of each.
    for (int i = 0; i < 200000; ++i) {
        double value = 0;
        switch (i % 4) {
        case 0:
            // Seconds and microseconds are joined as 64-bit integers. The sum stays below 2^53, so
            // the cast to double is exact and the multiplication is the one step that rounds.
            value = static_cast<double>(random.bounded(1000000000LL, 2000000000LL) * 1000000LL +
                                        random.bounded(1000000)) *
                    0.000001;
            break;
        case 1:
            // Lands on a hundredth as closely as a double of this size can, which is where a plain
            // multiplication may fall on the wrong side.
            value =
                static_cast<double>(random.bounded(1000000000LL, 2000000000LL)) + 0.01 * random.bounded(100);
            break;
        case 2:
            value = random.generateDouble() * 1000.0;
            break;
        default:
            // Moves one double away from a hundredth, in alternating directions. A drawn 500 gives
            // the double just under 5 when i is 3 and the one just over it when i is 7.
            value = std::nextafter(static_cast<double>(random.bounded(1, 1000000)) / 100.0,
                                   i % 8 == 3 ? 0.0 : 1e9);
            break;
        }
        // Stops at the first mismatch, as the loop could otherwise report thousands. std::fixed
        // prints the value in plain decimals, because exponent form would hide the digits that
        // matter.
        ASSERT_EQ(hundredths::cut(value), hundredths::cutByText(value)) << std::fixed << value;
    }
}
