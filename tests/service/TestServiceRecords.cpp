// Folders and entries: last writer wins per GUID, malformed uploads, accounts kept apart.
#include "ServiceFixture.h"

namespace kavira::test {
namespace {

// Uploads records and reads them back to see which version the service kept. The count in an
// upload reply tells how many records were stored, and the stamp lastUpdate decides that, not the
// order of arrival. The tests pair each upload with a later fetch or listing, because a refusal
// must also leave the stored data as it was.
class ServiceRecordsTest : public ServiceFixture
{
};

const std::string Folder = "FOLDER-0001";
const std::string Entry = "ENTRY-0001";

// A record replaces the stored one only when its stamp is strictly greater. Against 200.5, an
// upload of 100.0 or of 200.5 again counts 0, and 300.25 counts 1.
TEST_P(ServiceRecordsTest, AnOlderUploadNeverOverwritesANewerRecord)
{
    const Session session = activeAccount("lww@example.com");
    ASSERT_EQ(uploadFolders(session, {folderRecord(Folder, 200.5, "bmV3")}).data()["count"], 1);
    ASSERT_EQ(uploadItems(session, {itemRecord(Entry, 200.5, Folder)}).data()["count"], 1);

    EXPECT_EQ(uploadFolders(session, {folderRecord(Folder, 100.0, "b2xk")}).data()["count"], 0) << "older";
    EXPECT_EQ(uploadFolders(session, {folderRecord(Folder, 200.5, "c2FtZQ==")}).data()["count"], 0)
        << "equal";
    nlohmann::json olderEntry = itemRecord(Entry, 150.0, Folder);
    // The older copy gets another name, so that a wrong overwrite would be visible in the fetch
    // below.
    olderEntry["name"] = "b2xk";
    EXPECT_EQ(uploadItems(session, {olderEntry}).data()["count"], 0);

    auto records = fetch(session, Folder, Entry);
    EXPECT_EQ(records.data()["classes"][0]["name"], "bmV3");
    EXPECT_EQ(records.data()["items"][0]["name"], "dGl0bGU=");

    // The newer version also leaves its folder and changes status. The fetch must equal it in
    // full, so the record is replaced as a whole and not merged.
    nlohmann::json newerEntry = itemRecord(Entry, 300.25, "");
    newerEntry["status"] = 3;
    EXPECT_EQ(uploadFolders(session, {folderRecord(Folder, 300.25, "bmV3ZXI=")}).data()["count"], 1);
    EXPECT_EQ(uploadItems(session, {newerEntry}).data()["count"], 1);
    records = fetch(session, Folder, Entry);
    EXPECT_EQ(records.data()["classes"][0]["name"], "bmV3ZXI=");
    EXPECT_EQ(records.data()["items"][0], newerEntry);
    const auto stamps = directory(session);
    EXPECT_EQ(stamps.data()["classes"][0]["lastUpdate"].get<double>(), 300.25);
    EXPECT_EQ(stamps.data()["items"][0]["lastUpdate"].get<double>(), 300.25);
}

TEST_P(ServiceRecordsTest, MalformedUploadsAreRefusedAndNothingIsStored)
{
    const Session session = activeAccount("bad@example.com");
    // The brackets are balanced and the text is valid JSON, so this case is refused for its depth
    // and not for its syntax.
    std::string deep = R"({"classes":[{"GUID":"DEEP","lastUpdate":1,"name":)";
    deep += std::string(100, '[') + std::string(100, ']') + "}]}";
    // Sent in one list with a record that has no lastUpdate. The list counts as a whole: had the
    // good record been stored, the listing at the end would show it.
    const nlohmann::json good = folderRecord("GOOD", 1.0);
    // The cases go from text that does not parse, through wrong shapes, to wrong fields. GUIDs
    // with path parts are refused because file names are built from a GUID and a suffix.
    const struct
    {
        const char* what;
        std::string value;
    } folderCases[] = {
        {"not JSON", "{\"classes\": [ {\"GUID\": "},
        {"empty", ""},
        {"an array", "[]"},
        {"no list", R"({"classes":{}})"},
        {"other key", R"({"items":[]})"},
        {"an element that is no object", R"({"classes":[1]})"},
        {"no GUID", R"({"classes":[{"lastUpdate":1}]})"},
        {"GUID ../x", R"({"classes":[{"GUID":"../x","lastUpdate":1}]})"},
        {"GUID x/../../y", R"({"classes":[{"GUID":"x/../../y","lastUpdate":1}]})"},
        {"lastUpdate as text", R"({"classes":[{"GUID":"A","lastUpdate":"12"}]})"},
        {"a good record before a bad one", "{\"classes\":[" + good.dump() + R"(,{"GUID":"B"}]})"},
        {"nested too deeply", deep},
    };
    for (const auto& c : folderCases) {
        // Posted directly, because uploadFolders() takes finished records and could not send
        // broken text.
        const auto reply = client().post(
            FolderUploadPath, {{"email", session.email}, {"token", session.token}, {"classes", c.value}});
        EXPECT_EQ(reply.errorCode(), 4001) << c.what;
        EXPECT_FALSE(reply.errorMessage().empty()) << c.what;
    }
    const struct
    {
        const char* what;
        std::string value;
    } itemCases[] = {
        {"not JSON", "items"},
        {"classGUID a number", R"({"items":[{"GUID":"E","lastUpdate":1,"classGUID":5}]})"},
        {"isImage a text", R"({"items":[{"GUID":"E","lastUpdate":1,"isImage":"1"}]})"},
    };
    for (const auto& c : itemCases) {
        const auto reply = client().post(
            ItemUploadPath, {{"email", session.email}, {"token", session.token}, {"items", c.value}});
        EXPECT_EQ(reply.errorCode(), 4001) << c.what;
    }
    // A parameter that is absent gives 1001, unlike one that is present but empty, which gives
    // 4001 in the folder cases above.
    EXPECT_EQ(client().post(ItemUploadPath, {{"email", session.email}, {"token", session.token}}).errorCode(),
              1001)
        << "no items parameter";

    const auto stamps = directory(session);
    EXPECT_EQ(stamps.data()["classes"], nlohmann::json::array());
    EXPECT_EQ(stamps.data()["items"], nlohmann::json::array());
}

// A GUID identifies a record within one account. Bob's newer stamp would win over Ann's if the two
// shared a key, so her unchanged name proves that they do not.
TEST_P(ServiceRecordsTest, AccountsCannotSeeOrTouchEachOthersRecords)
{
    const Session ann = activeAccount("ann@example.com");
    const Session bob = activeAccount("bob@example.com");
    ASSERT_EQ(uploadFolders(ann, {folderRecord(Folder, 10.0, "YW5u")}).data()["count"], 1);
    ASSERT_EQ(uploadItems(ann, {itemRecord(Entry, 10.0, Folder)}).data()["count"], 1);

    // The same GUIDs, newer, from another account make records of that account only.
    EXPECT_EQ(uploadFolders(bob, {folderRecord(Folder, 20.0, "Ym9i")}).data()["count"], 1);
    EXPECT_EQ(fetch(ann, Folder, "").data()["classes"][0]["name"], "YW5u");
    EXPECT_EQ(fetch(bob, Folder, "").data()["classes"][0]["name"], "Ym9i");
    EXPECT_EQ(fetch(bob, "", Entry).data()["items"], nlohmann::json::array()) << "Ann's entry is not Bob's";
    EXPECT_EQ(directory(bob).data()["items"], nlohmann::json::array());
    EXPECT_NE(directory(bob).data()["user_guid"], directory(ann).data()["user_guid"]);
}

TEST_P(ServiceRecordsTest, DataGivesOnlyTheRequestedRecords)
{
    const Session session = activeAccount("pick@example.com");
    ASSERT_EQ(uploadItems(session, {itemRecord("E1", 1.0), itemRecord("E2", 2.0), itemRecord("E3", 3.0)})
                  .data()["count"],
              3);
    // The answer follows the order of the request and gives each record once: the repeated E1
    // appears a single time, while the unknown GUID and the one with a path part are dropped
    // without an error.
    const auto records = fetch(session, "", "E3,UNKNOWN,../E2,E1,E1");
    ASSERT_EQ(records.errorCode(), 0);
    std::vector<std::string> guids;
    for (const auto& item : records.data()["items"]) {
        guids.push_back(item["GUID"]);
    }
    EXPECT_EQ(guids, (std::vector<std::string>{"E3", "E1"}));
}

INSTANTIATE_TEST_SUITE_P(Stores, ServiceRecordsTest, AllStores, StoreName());

} // namespace
} // namespace kavira::test
