// Several service instances on one PostgreSQL database, as behind a load balancer: any instance serves
// any request, a record raced to two instances keeps the newer version, limits hold across them, and
// an instance killed in the middle of uploads loses nothing it acknowledged.
#include "ServiceFixture.h"

#include <atomic>
#include <csignal>
#include <latch>
#include <map>
#include <thread>

namespace kavira::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Instance 0 is the fixture's own, and startOtherInstance returns the index of a second one.
// Helpers such as directory and download go to whichever instance talkTo chose last. The upload
// helpers below name their instance instead, so two threads can address different instances at
// once.
class ServiceInstancesTest : public ServiceFixture
{
protected:
    // Bytes of every value, longer than one stored piece of an attachment (1 MiB), different per seed.
    static std::string fileBytes(std::size_t size, int seed)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // With seed 1, byte 0 is 7, byte 1 is 138 and byte 4096 is 8: the i / 4096 term makes
            // neighbouring blocks of 4096 bytes differ. Consecutive seeds differ by 7 at every
            // position, so one file cannot pass for the next.
            bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 7 + i / 4096) & 0xff);
        }
        return bytes;
    }

    TestClient::Reply uploadItemsTo(std::size_t instance, const Session& session,
                                    const std::vector<nlohmann::json>& items)
    {
        // The items field is a string: the records are wrapped in an object under "items" and
        // dumped to JSON text before they become a form value.
        return clientOf(instance).post(ItemUploadPath,
                                       {{"email", session.email},
                                        {"token", session.token},
                                        {"items", nlohmann::json{{"items", nlohmann::json(items)}}.dump()}});
    }

    TestClient::Reply uploadFileTo(std::size_t instance, const Session& session, const std::string& guid,
                                   const std::string& timestamp, const std::string& bytes)
    {
        // Type and file name are fixed to a picture, because the service accepts an image only
        // under the entry's guid followed by "_i.l".
        const auto [body, contentType] =
            fileUploadBody(session, guid, "image", guid + "_i.l", timestamp, bytes);
        return clientOf(instance).send("POST", FileUploadPath, {}, body, contentType);
    }

    // The attachment files lying in an instance's data folder (uploads being received aside).
    static std::size_t filesOnDisk(const fs::path& dataDir)
    {
        std::size_t count = 0;
        std::error_code error;
        // If the files folder does not exist, the error overload yields the end iterator, so the
        // count is 0 and nothing is thrown at this point.
        for (auto it = fs::recursive_directory_iterator(dataDir / "files", error);
             it != fs::recursive_directory_iterator(); ++it) {
            if (it->path().filename() == ".incoming") {
                // Keeps the walk from descending into this folder, so half-received uploads are
                // not counted as attachments.
                it.disable_recursion_pending();
            } else if (it->is_regular_file()) {
                ++count;
            }
        }
        return count;
    }

    static std::map<std::string, nlohmann::json> itemsByGuid(const TestClient::Reply& listing)
    {
        std::map<std::string, nlohmann::json> items;
        for (const auto& item : listing.data()["items"]) {
            // A guid listed twice would keep only its last item, so the map tells which entries
            // are present and not how often.
            items[item["GUID"]] = item;
        }
        return items;
    }
};

TEST_P(ServiceInstancesTest, AClientSignedInOnOneInstanceSyncsThroughTheOther)
{
    const std::size_t other = startOtherInstance();
    const Session session = activeAccount("two-instances@example.com");
    // The first instance has built (and cached) this account's listing before the other changes it.
    ASSERT_EQ(directory(session).data()["items"].size(), 0u);

    talkTo(other);
    // 2,500,000 bytes need three stored pieces of 1 MiB, the last one partly filled, so the
    // download also has to join pieces in the right order.
    const std::string bytes = fileBytes(2'500'000, 1);
    // The order matters: the entry refers to the folder, and a file is refused while its entry is
    // not held.
    ASSERT_EQ(uploadFolders(session, {folderRecord("FOLDER-1", 10.5)}).errorCode(), 0);
    ASSERT_EQ(uploadItems(session, {itemRecord("ENTRY-1", 11.5, "FOLDER-1", 1, 50.5)}).errorCode(), 0);
    ASSERT_EQ(uploadFile(session, "ENTRY-1", "image", "ENTRY-1_i.l", "50.5", bytes).errorCode(), 0);

    // Back to the instance that built the empty listing. Serving that cached copy now would miss
    // everything the other instance stored.
    talkTo(0);
    const auto listing = directory(session);
    ASSERT_EQ(listing.errorCode(), 0) << listing.body;
    ASSERT_EQ(listing.data()["classes"].size(), 1u);
    const auto items = itemsByGuid(listing);
    ASSERT_EQ(items.count("ENTRY-1"), 1u) << listing.body;
    EXPECT_EQ(items.at("ENTRY-1")["isImage"], 1);
    EXPECT_EQ(items.at("ENTRY-1")["image"], 50.5);
    const auto fetched = fetch(session, "FOLDER-1", "ENTRY-1");
    ASSERT_EQ(fetched.data()["items"].size(), 1u);
    EXPECT_EQ(fetched.data()["items"][0]["lastUpdate"], 11.5);

    const auto file = download(listing.data()["user_guid"], "ENTRY-1_i.l");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body.size(), bytes.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data. The
    // size check before it gives the useful numbers.
    EXPECT_TRUE(file.body == bytes)
        << "the file served by one instance differs from the one uploaded to the other";
    // The bytes live in the database: neither instance keeps the file on its disk.
    EXPECT_EQ(filesOnDisk(dataDir()), 0u);
    EXPECT_EQ(filesOnDisk(scratch() / "data-2"), 0u);
}

TEST_P(ServiceInstancesTest, RacingUploadsOnTwoInstancesAlwaysLeaveTheNewerVersion)
{
    const std::size_t other = startOtherInstance();
    const Session session = activeAccount("race@example.com");
    const std::vector<std::string> guids = {"RACE-A", "RACE-B", "RACE-C", "RACE-D"};
    // Only builds the records; uploadItemsTo sends them. The marker in other1 shows whose content
    // was kept, so a newer stamp on older content would be noticed.
    const auto upload = [&](double lastUpdate, const std::string& marker) {
        std::vector<nlohmann::json> records;
        for (const auto& guid : guids) {
            auto record = itemRecord(guid, lastUpdate, "", 1, lastUpdate);
            record["other1"] = marker;
            records.push_back(record);
        }
        return records;
    };
    for (int round = 0; round < 25; ++round) {
        // Round 0 races 1000 against 1001 and round 1 races 1010 against 1011. Even the older
        // version is newer than all of the previous round, so both uploads are real candidates
        // every time.
        const double older = 1000.0 + round * 10;
        const double newer = older + 1;
        // Which instance gets the newer version changes from round to round.
        const std::size_t newerOn = round % 2 == 0 ? other : 0;
        const std::size_t olderOn = newerOn == 0 ? other : 0;
        // Size and seed both differ between the two files and from round to round, so a file left
        // over from an earlier round cannot be mistaken for the right one.
        const std::string newerBytes = fileBytes(300'000 + static_cast<std::size_t>(round), round * 2 + 1);
        const std::string olderBytes = fileBytes(200'000 + static_cast<std::size_t>(round), round * 2);
        // Holds both threads until each has arrived. Otherwise the first could be finished before
        // the second has even started, and nothing would race.
        std::latch ready(2);
        // Each reply is written by one thread only and read after both joins, so no lock is
        // needed.
        TestClient::Reply newerRecords, olderRecords, newerFile, olderFile;
        std::thread first([&] {
            ready.arrive_and_wait();
            newerRecords = uploadItemsTo(newerOn, session, upload(newer, "newer"));
            // The file follows the records in the same thread because its entry must be held by
            // then. Its timestamp is sent as text, for example "1001.000000" in round 0.
            newerFile = uploadFileTo(newerOn, session, "RACE-A", std::to_string(newer), newerBytes);
        });
        std::thread second([&] {
            ready.arrive_and_wait();
            olderRecords = uploadItemsTo(olderOn, session, upload(older, "older"));
            olderFile = uploadFileTo(olderOn, session, "RACE-A", std::to_string(older), olderBytes);
        });
        first.join();
        second.join();
        ASSERT_EQ(newerRecords.errorCode(), 0) << newerRecords.body;
        ASSERT_EQ(olderRecords.errorCode(), 0) << olderRecords.body;
        ASSERT_EQ(newerFile.errorCode(), 0) << newerFile.body;
        // Losing the race is not an error, so both sides must report success. Whether the older
        // upload was stored for a moment depends on timing, so the counts are not checked.
        ASSERT_EQ(olderFile.errorCode(), 0) << olderFile.body;

        // Both instances are asked, as one could hold the right version while the other still
        // serves a stale one.
        for (std::size_t reader : {std::size_t{0}, other}) {
            talkTo(reader);
            const auto fetched = fetch(session, "", "RACE-A,RACE-B,RACE-C,RACE-D");
            ASSERT_EQ(fetched.data()["items"].size(), guids.size()) << fetched.body;
            for (const auto& item : fetched.data()["items"]) {
                EXPECT_EQ(item["lastUpdate"], newer) << "round " << round << ": " << item.dump();
                EXPECT_EQ(item["other1"], "newer") << "round " << round;
            }
            const auto file = download(directory(session).data()["user_guid"], "RACE-A_i.l");
            EXPECT_EQ(file.status, 200);
            EXPECT_TRUE(file.body == newerBytes)
                << "round " << round << ": the held file is not the newer upload";
        }
    }
}

TEST_P(ServiceInstancesTest, FailedSignInsAreCountedAcrossInstances)
{
    const std::size_t other = startOtherInstance();
    const Session session = activeAccount("limited@example.com", "the right password");
    const std::string wrong = digestOf("a wrong password");
    // Ten failures, half on each instance: each saw only five of them.
    for (int attempt = 0; attempt < 10; ++attempt) {
        talkTo(attempt % 2 == 0 ? 0 : other);
        // All ten attempts, the last included, must fail as a plain wrong password. The block
        // shows only from the eleventh on.
        ASSERT_EQ(signIn(session.email, wrong).errorCode(), 2002) << "attempt " << attempt;
    }
    for (std::size_t instance : {std::size_t{0}, other}) {
        talkTo(instance);
        // Even the right password is refused now, with a code of its own, on an instance that saw
        // just half of the failures.
        EXPECT_EQ(signIn(session.email, session.password).errorCode(), 2006)
            << "instance " << instance << " let a sign-in through after ten failures on two instances";
    }
    // The window slides for both instances alike.
    advanceClock(16 * 60);
    talkTo(other);
    // The clock was moved 960 seconds ahead, so the failures have left the window. The default of
    // 0 turns a reply without a status into a failed check and not an exception.
    EXPECT_EQ(signIn(session.email, session.password).data().value("status", 0), 1);
}

TEST_P(ServiceInstancesTest, AnInstanceKilledInTheMiddleOfUploadsLosesNothingItAcknowledged)
{
    const std::size_t other = startOtherInstance();
    const Session session = activeAccount("killed@example.com");
    // The uploader fills both maps without a lock, so they may be read only after it has been
    // joined. The atomic counter is the one value shared while it runs.
    std::map<std::string, double> acknowledgedRecords;
    std::map<std::string, std::string> acknowledgedFiles;
    std::atomic<int> acknowledged{0};
    std::thread uploader([&] {
        for (int n = 0; n < 2000; ++n) {
            const std::string guid = "KILL-" + std::to_string(n);
            const double lastUpdate = 100.0 + n;
            const auto stored = uploadItemsTo(0, session, {itemRecord(guid, lastUpdate, "", 1, lastUpdate)});
            // The status and the presence of JSON are tested before the error code, since a broken
            // connection brings no reply to take a code from.
            if (stored.status != 200 || stored.json.is_null() || stored.errorCode() != 0) {
                return; // the instance is gone
            }
            // Entered only once the service has confirmed the record. An upload whose answer was
            // lost makes no promise, so it is left out of the later checks.
            acknowledgedRecords[guid] = lastUpdate;
            const std::string bytes = fileBytes(150'000, n);
            const auto file = uploadFileTo(0, session, guid, std::to_string(lastUpdate), bytes);
            if (file.status != 200 || file.json.is_null() || file.errorCode() != 0) {
                // The kill may fall between a record and its file, so one guid can be among the
                // acknowledged records without being among the files.
                return;
            }
            acknowledgedFiles[guid] = bytes;
            // Counted last, after both maps have their entry, so a count of 15 stands for 15
            // complete pairs.
            ++acknowledged;
        }
    });
    // Ensures there is something to lose before the kill. With up to 2000 rounds to go, the
    // uploader should still be busy at that moment.
    while (acknowledged < 15) {
        std::this_thread::sleep_for(10ms);
    }
    // SIGKILL cannot be caught, so the instance has no chance to flush or tidy up. What survives
    // must have been stored before the acknowledgement.
    instance(0).signal(SIGKILL);
    ASSERT_TRUE(instance(0).waitExit(10s).has_value());
    // The uploader ends by itself, because its next request to the dead instance fails. From here
    // on the maps can be read.
    uploader.join();
    ASSERT_GE(acknowledgedRecords.size(), 15u);

    talkTo(other);
    const auto listing = directory(session);
    ASSERT_EQ(listing.errorCode(), 0) << listing.body;
    const auto items = itemsByGuid(listing);
    for (const auto& [guid, lastUpdate] : acknowledgedRecords) {
        // Must be an ASSERT: the lookup with at() on the next line would throw for a guid that is
        // not there.
        ASSERT_EQ(items.count(guid), 1u) << guid << " was acknowledged but is not held";
        EXPECT_EQ(items.at(guid)["lastUpdate"], lastUpdate);
    }
    for (const auto& [guid, bytes] : acknowledgedFiles) {
        EXPECT_EQ(items.at(guid)["isImage"], 1) << guid;
        const auto file = download(listing.data()["user_guid"], guid + "_i.l");
        EXPECT_EQ(file.status, 200) << guid;
        EXPECT_TRUE(file.body == bytes) << guid << ": the acknowledged file is not served whole";
    }
    // Whatever the killed instance was writing is either held whole or not at all: every file the
    // listing reports is served with its full bytes.
    for (const auto& [guid, item] : items) {
        // Picks files the service had stored although their answer never reached the client. Their
        // bytes were not kept for comparison, so the full size of 150,000 is checked instead.
        if (item["isImage"] == 1 && !acknowledgedFiles.count(guid)) {
            const auto file = download(listing.data()["user_guid"], guid + "_i.l");
            EXPECT_EQ(file.status, 200) << guid;
            EXPECT_EQ(file.body.size(), 150'000u) << guid;
        }
    }
    // The survivor keeps serving changes.
    ASSERT_EQ(uploadItems(session, {itemRecord("AFTER-KILL", 5000.5)}).errorCode(), 0);
    EXPECT_EQ(itemsByGuid(directory(session)).count("AFTER-KILL"), 1u);
}

// Only a shared database can have several instances.
INSTANTIATE_TEST_SUITE_P(Stores, ServiceInstancesTest, ::testing::Values(StoreKind::Postgres), StoreName());

} // namespace
} // namespace kavira::test
