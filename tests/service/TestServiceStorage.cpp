// What the service keeps on disk under pressure: a crash in the middle of an attachment upload, an
// account's storage quota, and a disk without room.
#include "ServiceFixture.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/mount.h>
#include <unistd.h>

namespace kavira::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ServiceStorageTest : public ServiceFixture
{
protected:
    // The names of the attachment files on disk, and whether anything is left in the incoming folder.
    std::set<std::string> namesOnDisk() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dataDir() / "files")) {
            if (entry.is_regular_file()) {
                names.insert(fs::relative(entry.path(), dataDir() / "files").string());
            }
        }
        return names;
    }

    static const nlohmann::json* itemOf(const TestClient::Reply& directory, const std::string& guid)
    {
        for (const auto& item : directory.data()["items"]) {
            if (item["GUID"] == guid) {
                return &item;
            }
        }
        return nullptr;
    }
};

TEST_P(ServiceStorageTest, ACrashInAnUploadLeavesTheOldFileOrTheNewOneWithItsOwnStamp)
{
    const struct
    {
        const char* point;
        bool newHeld;
        bool onDiskOnly; // a step of files kept on disk; the database writes pieces and row in one commit
    } cases[] = {
        // the new file lies beside the held one (on disk, or its pieces in the database), not committed
        {"attachment-placed", false, false},
        {"attachment-committed", true, false}, // committed, not yet renamed over the held name
        {"attachment-renamed", true, true},    // renamed over it, not yet marked as done
    };
    const Session session = activeAccount("crash@example.com");
    const std::string userGuid = directory(session).data()["user_guid"];
    const std::string acknowledged = "acknowledged bytes of the first upload";
    const std::string newer = "newer bytes of the upload the service died in";
    int number = 0;
    for (const auto& c : cases) {
        if (c.onDiskOnly && onPostgres()) {
            continue;
        }
        const std::string entry = "CRASH-ENTRY-" + std::to_string(++number);
        const std::string file = entry + "_i.l";
        ASSERT_EQ(uploadItems(session, {itemRecord(entry, 10.0, "", 1, 100.5)}).errorCode(), 0);
        ASSERT_EQ(uploadFile(session, entry, "image", file, "100.5", acknowledged).errorCode(), 0);

        stopService();
        startService({}, c.point);
        const auto died = uploadFile(session, entry, "image", file, "200.5", newer);
        EXPECT_LT(died.status, 0) << c.point << ": no reply came";
        EXPECT_EQ(service().waitExit(10s), 128 + SIGKILL) << c.point;

        startService();
        const auto stamps = directory(session);
        const auto* item = itemOf(stamps, entry);
        ASSERT_NE(item, nullptr) << c.point;
        const auto held = download(userGuid, file);
        EXPECT_EQ((*item)["isImage"], 1) << c.point;
        EXPECT_EQ((*item)["image"].get<double>(), c.newHeld ? 200.5 : 100.5) << c.point;
        EXPECT_EQ(held.body, c.newHeld ? newer : acknowledged) << c.point << ": bytes of the other stamp";
    }
    if (onPostgres()) {
        // The pieces of the upload the service died in went with its transaction: one file per entry.
        EXPECT_EQ(storedFileCount(), static_cast<std::size_t>(number));
        EXPECT_EQ(namesOnDisk(), std::set<std::string>());
        return;
    }
    // Recovery at start left exactly the held files, under their own names, and nothing incoming.
    std::set<std::string> expected;
    for (int i = 1; i <= number; ++i) {
        expected.insert(userGuid + "/CRASH-ENTRY-" + std::to_string(i) + "_i.l");
    }
    EXPECT_EQ(namesOnDisk(), expected);
}

TEST_P(ServiceStorageTest, AnAccountStoresNoMoreThanItsQuota)
{
    stopService();
    startService({"--max-account-bytes", "20000"});
    const Session session = activeAccount("quota@example.com");
    const std::string userGuid = directory(session).data()["user_guid"];
    nlohmann::json big = itemRecord("BIG", 10.0, "", 1, 5.5);
    big["other1"] = std::string(8000, 'n');
    const std::string picture(6000, 'p');

    const struct
    {
        const char* what;
        std::function<TestClient::Reply()> request;
        int expected;
    } steps[] = {
        {"an entry of 8 KB",
         [&] {
             return uploadItems(session, {big, itemRecord("SMALL", 10.0)});
         },
         0},
        {"a picture of 6 KB", [&] { return uploadFile(session, "BIG", "image", "BIG_i.l", "5.5", picture); },
         0},
        {"another picture of 6 KB",
         [&] { return uploadFile(session, "SMALL", "image", "SMALL_i.l", "5.5", picture); }, 7001},
        {"another entry of 8 KB",
         [&] {
             nlohmann::json second = big;
             second["GUID"] = "SECOND-BIG";
             return uploadItems(session, {second});
         },
         7001},
    };
    for (const auto& step : steps) {
        const auto reply = step.request();
        EXPECT_EQ(reply.errorCode(), step.expected) << step.what << ": " << reply.body;
        if (step.expected != 0) {
            EXPECT_FALSE(reply.errorMessage().empty()) << step.what;
        }
    }
    EXPECT_EQ(download(userGuid, "SMALL_i.l").status, 404) << "a refused file is not held";
    EXPECT_EQ(fetch(session, "", "SECOND-BIG").data()["items"].size(), 0u) << "a refused entry is not stored";

    // The count survives a restart; under a smaller quota the account may shrink but not grow.
    stopService();
    startService({"--max-account-bytes", "10000"});
    EXPECT_EQ(uploadFile(session, "SMALL", "image", "SMALL_i.l", "5.5", "tiny").errorCode(), 7001);
    nlohmann::json shrunk = itemRecord("BIG", 20.0, "", 1, 5.5);
    EXPECT_EQ(uploadItems(session, {shrunk}).errorCode(), 0) << "an upload that frees room";
    EXPECT_EQ(fetch(session, "", "BIG").data()["items"][0]["lastUpdate"].get<double>(), 20.0);
}

// A data folder on a small tmpfs of its own, filled up on demand. Needs the right to mount (root);
// without it the tests that use it are skipped, saying so.
class SmallDisk
{
public:
    explicit SmallDisk(fs::path mountPoint) : m_mountPoint(std::move(mountPoint))
    {
        fs::create_directories(m_mountPoint);
        m_mounted = ::mount("tmpfs", m_mountPoint.c_str(), "tmpfs", 0, "size=24m,mode=0700") == 0;
        m_error = m_mounted ? "" : std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (m_mounted) {
            ::umount2(m_mountPoint.c_str(), MNT_DETACH);
        }
    }

    bool mounted() const { return m_mounted; }
    const std::string& error() const { return m_error; }

    // Writes a filler file until the disk has no room left.
    void fill()
    {
        const int fd = ::open((m_mountPoint / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::string piece(1024 * 1024, 'f');
        while (!piece.empty()) {
            if (::write(fd, piece.data(), piece.size()) < 0) {
                piece.resize(piece.size() / 2); // the last pieces fill the remainder
            }
        }
        ::close(fd);
    }
    void free() { fs::remove(m_mountPoint / "filler"); }

private:
    fs::path m_mountPoint;
    bool m_mounted = false;
    std::string m_error;
};

TEST_P(ServiceStorageTest, AFullDiskIsRefusedClearlyAndStoredDataStaysReadable)
{
    SmallDisk disk(scratch() / "small-disk");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.error() << "); the full-disk test needs root";
    }
    moveDataDir(scratch() / "small-disk" / "data");
    const Session active = activeAccount("full@example.com");
    ASSERT_EQ(uploadItems(active, {itemRecord("ENTRY", 10.0, "", 1, 5.5)}).errorCode(), 0);
    ASSERT_EQ(uploadFile(active, "ENTRY", "image", "ENTRY_i.l", "5.5", "kept picture").errorCode(), 0);
    const std::string userGuid = directory(active).data()["user_guid"];
    const std::string pending = "pending@example.com";
    ASSERT_EQ(client()
                  .post(CreatePath, {{"email", pending}, {"password", digestOf("pw")}, {"hit", ""}})
                  .errorCode(),
              0);

    disk.fill();
    const struct
    {
        const char* what;
        std::function<TestClient::Reply()> request;
        std::set<int> accepted; // error codes that are right; a full disk is 9002 where a write is needed
    } cases[] = {
        {"sign-in, a token to store", [&] { return signIn(active.email, active.password); }, {0, 9002}},
        {"sign-in of an account waiting for activation",
         [&] { return signIn(pending, digestOf("pw")); },
         {0}},
        {"sign-in with a wrong password", [&] { return signIn(active.email, digestOf("wrong")); }, {2002}},
        {"the stamps", [&] { return directory(active); }, {0}},
        {"the records", [&] { return fetch(active, "", "ENTRY"); }, {0}},
        {"a file of 1 MiB",
         [&] {
             return uploadFile(active, "ENTRY", "image", "ENTRY_i.l", "6.5", std::string(1024 * 1024, 'x'));
         },
         {9002}},
        {"entries of 2 MiB",
         [&] {
             nlohmann::json record = itemRecord("LARGE", 11.0);
             record["other1"] = std::string(2 * 1024 * 1024, 'o');
             return uploadItems(active, {record});
         },
         {0, 9002}},
        {"a new account",
         [&] {
             return client().post(CreatePath,
                                  {{"email", "new@example.com"}, {"password", digestOf("pw")}, {"hit", ""}});
         },
         {0, 9002, 2007}},
    };
    for (const auto& c : cases) {
        const auto reply = c.request();
        EXPECT_EQ(reply.status, 200) << c.what << ": " << reply.body;
        EXPECT_TRUE(c.accepted.count(reply.errorCode())) << c.what << ": " << reply.body;
        if (reply.errorCode() == 9002) {
            EXPECT_FALSE(reply.errorMessage().empty()) << c.what;
        }
    }
    EXPECT_EQ(signIn(pending, digestOf("pw")).data().value("status", 0), 2);
    EXPECT_EQ(download(userGuid, "ENTRY_i.l").body, "kept picture");

    disk.free();
    EXPECT_EQ(signIn(active.email, active.password).data().value("status", 0), 1);
    EXPECT_EQ(
        uploadFile(active, "ENTRY", "image", "ENTRY_i.l", "7.5", "after the room came back").errorCode(), 0);
    EXPECT_EQ(download(userGuid, "ENTRY_i.l").body, "after the room came back");
    stopService();
}

INSTANTIATE_TEST_SUITE_P(Stores, ServiceStorageTest, AllStores, StoreName());

} // namespace
} // namespace kavira::test
