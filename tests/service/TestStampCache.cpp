// The cached "dataBase" reply follows every write instead of being built again, and never lists stamps
// older than the database: two instances write to one SQLite file in turn (each with its own cache,
// told only of its own writes), and after every write each one's reply must equal one built from the
// database at that moment.
#include "DirectoryCache.h"
#include "DiskAttachmentStore.h"
#include "FileStore.h"
#include "Records.h"
#include "SqliteServiceStore.h"
#include "StampListing.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <unistd.h>
#include <zlib.h>

namespace kavira::service {
namespace {

using Json = nlohmann::ordered_json;
constexpr std::uint64_t Quota = 1ull << 30;

// What the reply lists, built independently of StampListing from a snapshot of the store.
Json listedByTheStore(ServiceStore& store, const Account& account)
{
    const Directory directory = store.directory(account.id);
    Json classes = Json::array();
    for (const RecordStamp& folder : directory.folders) {
        classes.push_back(Json{{"GUID", folder.guid}, {"lastUpdate", folder.lastUpdate}});
    }
    Json items = Json::array();
    for (const RecordStamp& item : directory.items) {
        Json entry{{"GUID", item.guid}};
        for (AttachmentKind kind : AttachmentKinds::all) {
            const auto& stamp = item.files[static_cast<std::size_t>(AttachmentKinds::index(kind))];
            entry[std::string(AttachmentKinds::stampKey(kind))] = stamp ? *stamp : 0.0;
            entry[std::string(AttachmentKinds::flagKey(kind))] = stamp ? 1 : 0;
        }
        entry["lastUpdate"] = item.lastUpdate;
        items.push_back(std::move(entry));
    }
    return Json{{"error_code", 0},
                {"error_message", ""},
                {"data", Json{{"user_guid", account.userGuid}, {"classes", classes}, {"items", items}}}};
}

std::string gunzip(const std::string& zipped)
{
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string out;
    char buffer[65536];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zipped.data()));
    stream.avail_in = static_cast<uInt>(zipped.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    EXPECT_EQ(result, Z_STREAM_END) << "a whole gzip stream, its length and CRC checked";
    EXPECT_EQ(stream.avail_in, 0u) << "nothing after its end";
    inflateEnd(&stream);
    return out;
}

class StampCacheTest : public ::testing::Test
{
protected:
    // One service instance: its own store connection to the shared file, its own cache.
    struct Instance
    {
        Instance(const std::filesystem::path& root)
            : store((root / "kavira.db").string()), files(root / "files", root / "incoming"),
              attachments(store, files), records(store, attachments, cache, Quota)
        {
            store.observeStamps(&cache);
        }
        SqliteServiceStore store;
        DirectoryCache cache;
        FileStore files;
        DiskAttachmentStore attachments;
        Records records;
    };

    void SetUp() override
    {
        m_root = std::filesystem::temp_directory_path() /
                 ("kavira-stamp-cache-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "files");
        std::filesystem::create_directories(m_root / "incoming");
        a = std::make_unique<Instance>(m_root);
        b = std::make_unique<Instance>(m_root);
        NewAccount account{"cache@example.com", "cache@example.com", "hash", "", "USERGUID", 1.0};
        ASSERT_TRUE(a->store.createAccount(account, ActivationCode{"code", 2.0}));
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        std::filesystem::remove_all(m_root);
    }

    Account current(Instance& instance) { return *instance.store.accountByEmailKey("cache@example.com"); }

    std::filesystem::path m_root;
    std::unique_ptr<Instance> a;
    std::unique_ptr<Instance> b;
};

TEST_F(StampCacheTest, EveryWriteIsFollowedAndEveryReplyMatchesTheDatabase)
{
    std::mt19937 random(20261216);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto guid = [](const char* prefix, int i) { return std::string(prefix) + std::to_string(i); };
    double clock = 1000;
    int followed = 0;
    // A listing long enough to be compressed in several runs, and entries enough to insert among them.
    constexpr int Entries = 3000;
    {
        Json items = Json::array();
        for (int i = 0; i < Entries; i += 3) {
            items.push_back(Json{{"GUID", guid("E", i)}, {"isPhoto", 1}, {"lastUpdate", clock}});
        }
        a->records.uploadItems(current(*a), Json{{"items", items}}.dump());
    }

    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        Instance& writer = pick(4) == 0 ? *b : *a; // mostly one writer, now and then the other
        const Account before = current(writer);
        const bool cached = writer.cache.find(before.id, before.revision) != nullptr;
        // Stamps go forward, and now and then back (an older record is not stored: no change at all).
        const double stamp = pick(5) == 0 ? clock - 500 : (clock += 1);
        switch (pick(3)) {
        case 0: {
            Json folders = Json::array();
            for (int n = 1 + pick(3); n > 0; --n) {
                folders.push_back(Json{{"GUID", guid("F", pick(20))}, {"lastUpdate", stamp}});
            }
            writer.records.uploadFolders(before, Json{{"classes", folders}}.dump());
            break;
        }
        case 1: {
            Json items = Json::array();
            for (int n = 1 + pick(4); n > 0; --n) {
                // A flag of 0 drops the held file of that kind.
                items.push_back(Json{{"GUID", guid("E", pick(Entries))},
                                     {"classGUID", guid("F", pick(20))},
                                     {"isImage", pick(2)},
                                     {"isAudio", pick(2)},
                                     {"isPhoto", 1},
                                     {"lastUpdate", stamp}});
            }
            writer.records.uploadItems(before, Json{{"items", items}}.dump());
            break;
        }
        default: {
            const AttachmentKind kind = AttachmentKinds::all[static_cast<std::size_t>(pick(3))];
            // Only entries hold files; a file of an unknown entry is refused and changes nothing.
            writer.store.commitFile(before.id, guid("E", pick(Entries) / 3 * 3), kind, stamp, 10, "", Quota);
            break;
        }
        }
        const Account after = current(writer);
        if (cached && after.revision == before.revision + 1) {
            EXPECT_NE(writer.cache.find(after.id, after.revision), nullptr)
                << "a write of this instance is followed without asking the database";
            ++followed;
        }
        for (Instance* instance : {a.get(), b.get()}) {
            const Account account = current(*instance);
            const auto reply = instance->records.directory(account);
            EXPECT_EQ(reply->revision, account.revision);
            ASSERT_EQ(Json::parse(reply->body), listedByTheStore(instance->store, account));
            // Byte for byte what a cold cache builds from the database, plain and gzipped.
            DirectoryCache cold;
            Records rebuilt(instance->store, instance->attachments, cold, Quota);
            const auto built = rebuilt.directory(account);
            ASSERT_EQ(reply->body, built->body);
            ASSERT_TRUE(reply->gzipBody == built->gzipBody) << "the gzip form too (compared, not printed)";
            if (!reply->gzipBody.empty()) {
                ASSERT_EQ(gunzip(reply->gzipBody), reply->body);
            }
        }
    }
    EXPECT_GT(followed, 100) << "most writes are followed, not rebuilt";
}

TEST(StampListingTest, AChangeThatDoesNotFollowItsRevisionLeavesTheListingAsItWas)
{
    Directory directory;
    directory.revision = 7;
    directory.items.push_back(RecordStamp{"E1", 5.0, {}});
    StampListing listing("U", directory);
    const std::string before = listing.reply();

    StampChange skipped;
    skipped.revision = 9; // revision 8 was written by someone else
    skipped.items.push_back(RecordStamp{"E2", 6.0, {}});
    EXPECT_FALSE(listing.apply(skipped));
    StampChange unknownEntry;
    unknownEntry.revision = 8; // a file of an entry this listing never saw: it missed a change
    unknownEntry.files.push_back(StampChange::File{"E9", AttachmentKind::Image, 3.0});
    EXPECT_FALSE(listing.apply(unknownEntry));
    EXPECT_EQ(listing.revision(), 7);
    EXPECT_EQ(listing.reply(), before);

    StampChange next;
    next.revision = 8;
    next.items.push_back(RecordStamp{"E0", 6.0, {}}); // sorts before E1, as the database lists it
    next.files.push_back(StampChange::File{"E1", AttachmentKind::Audio, 4.5});
    ASSERT_TRUE(listing.apply(next));
    const Json items = Json::parse(listing.reply())["data"]["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["GUID"], "E0");
    EXPECT_EQ(items[1]["audio"], 4.5);
    EXPECT_EQ(items[1]["isAudio"], 1);
}

} // namespace
} // namespace kavira::service
