// Attachment uploads and downloads.
#include "ServiceFixture.h"

namespace kavira::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh fixture, so an upload made by one test is not there for the next. Tests
// upload with session, but download through userGuid, because the download path names the
// account's guid and carries no token.
class ServiceFilesTest : public ServiceFixture
{
protected:
    // An account with one entry that has a picture.
    void SetUp() override
    {
        ServiceFixture::SetUp();
        session = activeAccount("files@example.com");
        // The record is version 100.0, lies in no folder, and announces a picture stamped 50.5. A
        // count of 1 means it was stored. A failed assertion here ends the set-up, and GoogleTest
        // then skips the test body.
        ASSERT_EQ(uploadItems(session, {itemRecord(Entry, 100.0, "", 1, 50.5)}).data()["count"], 1);
        userGuid = directory(session).data()["user_guid"];
    }

    static inline const std::string Entry = "ENTRY-WITH-PICTURE";
    Session session;
    std::string userGuid;
};

TEST_P(ServiceFilesTest, UploadsThatDoNotFitTheEntryAreRefused)
{
    const Session other = activeAccount("other@example.com");
    ASSERT_EQ(uploadItems(other, {itemRecord("OTHERS-ENTRY", 1.0)}).data()["count"], 1);
    // Keeps the first account's email but carries the second account's token, so each half is
    // genuine and only the pairing is wrong.
    Session wrongToken = session;
    wrongToken.token = other.token;
    const struct
    {
        const char* what;
        Session session;
        std::string guid, type, file, timestamp;
        int expected;
    } cases[] = {
        {"unknown entry", session, "NO-SUCH-ENTRY", "image", "NO-SUCH-ENTRY_i.l", "1.5", 5001},
        {"another account's entry", session, "OTHERS-ENTRY", "image", "OTHERS-ENTRY_i.l", "1.5", 5001},
        {"suffix of another type", session, Entry, "image", Entry + "_a.l", "1.5", 5001},
        {"unknown type", session, Entry, "video", Entry + "_v.l", "1.5", 5001},
        {"file ../x", session, Entry, "image", "../x", "1.5", 5001},
        {"guid ../x", session, "../x", "image", "../x_i.l", "1.5", 5001},
        {"timestamp not a number", session, Entry, "image", Entry + "_i.l", "soon", 5001},
        {"token of another account", wrongToken, Entry, "image", Entry + "_i.l", "1.5", 3001},
    };
    for (const auto& c : cases) {
        const auto reply = uploadFile(c.session, c.guid, c.type, c.file, c.timestamp, "bytes");
        EXPECT_EQ(reply.errorCode(), c.expected) << c.what << ": " << reply.body;
    }
    // Checked once after the loop, so it covers all eight refusals together.
    EXPECT_EQ(storedFileCount(), 0u);
    // The stored record said isImage 1, yet the listing says 0: the flag reports a file that is
    // held, not one that was announced.
    EXPECT_EQ(directory(session).data()["items"][0]["isImage"], 0);
}

TEST_P(ServiceFilesTest, MultipartFileNameIsIgnored)
{
    // The last argument is the file name inside the multipart part, while the form field still
    // names the entry's own file. Only the field may decide where the bytes go.
    const auto reply =
        uploadFile(session, Entry, "image", Entry + "_i.l", "50.5", "picture", "../../escaped_i.l");
    ASSERT_EQ(reply.errorCode(), 0) << reply.body;
    EXPECT_FALSE(fs::exists(dataDir() / "escaped_i.l"));
    EXPECT_FALSE(fs::exists(dataDir() / "files" / "escaped_i.l"));
    EXPECT_EQ(download(userGuid, Entry + "_i.l").body, "picture");
}

TEST_P(ServiceFilesTest, DownloadsServeOnlyHeldFilesByTheirNames)
{
    ASSERT_EQ(uploadFile(session, Entry, "image", Entry + "_i.l", "50.5", "picture").errorCode(), 0);
    const std::string base = "/upload/" + userGuid + "/";
    // Shows that base and the file name work together, so the 404s below come from what each path
    // changes and not from a wrong prefix.
    EXPECT_EQ(client().send("GET", base + Entry + "_i.l").status, 200);
    const std::string paths[] = {
        base + "../x",
        base + "x/../../y",
        base + "%2e%2e%2f%2e%2e%2fkavira.db",
        base + "..%2F..%2Fsignature-secret",
        base,
        "/upload/" + userGuid,
        "/upload/",
        "/upload/0123456789abcdef0123456789abcdef/" + Entry + "_i.l",
        "/upload/../kavira.db",
        base + Entry + "_a.l",
        base + Entry + "_i.l.part",
        base + ".incoming",
        "/files/" + userGuid + "/" + Entry + "_i.l",
    };
    for (const auto& path : paths) {
        EXPECT_EQ(client().send("GET", path).status, 404) << path;
    }
}

TEST_P(ServiceFilesTest, OversizedUploadIsRefusedAndNotReported)
{
    stopService();
    // The restarted service still knows the account and entry from SetUp, since the same session
    // uploads successfully at the end.
    startService({"--max-upload-bytes", "1024"});
    // 1025 bytes is one over the limit. The upload of exactly 1024 bytes further down succeeds, so
    // the limit itself is still allowed.
    EXPECT_EQ(uploadFile(session, Entry, "image", Entry + "_i.l", "50.5", std::string(1025, 'x')).errorCode(),
              5002);
    EXPECT_EQ(directory(session).data()["items"][0]["isImage"], 0);
    EXPECT_EQ(download(userGuid, Entry + "_i.l").status, 404);
    EXPECT_EQ(storedFileCount(), 0u);

    // A body past the whole request limit is not even read.
    const auto huge =
        uploadFile(session, Entry, "image", Entry + "_i.l", "50.5", std::string(33u << 20, 'x'));
    // 33u << 20 is 33 MiB. Here the refusal must show in the HTTP status as well as in the error
    // code.
    EXPECT_EQ(huge.status, 413);
    EXPECT_EQ(huge.errorCode(), 5002);

    EXPECT_EQ(uploadFile(session, Entry, "image", Entry + "_i.l", "50.5", std::string(1024, 'x')).errorCode(),
              0);
    EXPECT_EQ(directory(session).data()["items"][0]["isImage"], 1);
}

TEST_P(ServiceFilesTest, AnOlderFileDoesNotReplaceANewerOne)
{
    ASSERT_EQ(uploadFile(session, Entry, "image", Entry + "_i.l", "500.5", "newer").data()["count"], 1);
    // An older file is no error: the reply merely counts 0 stored files, as 400.5 is below the
    // held 500.5.
    EXPECT_EQ(uploadFile(session, Entry, "image", Entry + "_i.l", "400.5", "older").data()["count"], 0);
    EXPECT_EQ(download(userGuid, Entry + "_i.l").body, "newer");
    // The listing gives the stamp of the held file, 500.5, and not the 50.5 that the entry's
    // record announced.
    EXPECT_EQ(directory(session).data()["items"][0]["image"].get<double>(), 500.5);
}

TEST_P(ServiceFilesTest, AnAcceptedEntryWithoutTheFlagRemovesTheFile)
{
    ASSERT_EQ(uploadFile(session, Entry, "image", Entry + "_i.l", "50.5", "picture").errorCode(), 0);
    ASSERT_EQ(uploadFile(session, Entry, "audio", Entry + "_a.l", "60.5", "voice").errorCode(), 0);
    // Version 90.0 is below the held 100.0, so the record is refused. It announces no picture, so
    // applying it would have removed the file.
    nlohmann::json stale = itemRecord(Entry, 90.0);
    EXPECT_EQ(uploadItems(session, {stale}).data()["count"], 0);
    EXPECT_EQ(download(userGuid, Entry + "_i.l").status, 200) << "a refused older entry removes nothing";

    // Version 200.0 beats 100.0 and is accepted. It repeats the audio flag and stamp, so that only
    // the picture loses its announcement and the voice file must survive.
    nlohmann::json withoutPicture = itemRecord(Entry, 200.0);
    withoutPicture["isAudio"] = 1;
    withoutPicture["audio"] = 60.5;
    ASSERT_EQ(uploadItems(session, {withoutPicture}).data()["count"], 1);
    EXPECT_EQ(download(userGuid, Entry + "_i.l").status, 404);
    EXPECT_EQ(download(userGuid, Entry + "_a.l").body, "voice");
    const auto stamp = directory(session).data()["items"][0];
    EXPECT_EQ(stamp["isImage"], 0);
    EXPECT_EQ(stamp["isAudio"], 1);
    EXPECT_EQ(storedFileCount(), 1u);
}

// Runs every test above once for each store in AllStores, with StoreName giving the suffix of the
// test name.
INSTANTIATE_TEST_SUITE_P(Stores, ServiceFilesTest, AllStores, StoreName());

} // namespace
} // namespace kavira::test
