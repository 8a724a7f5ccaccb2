// "kavira-service migrate": an SQLite data folder made by the service itself, copied into PostgreSQL and
// served from there; every account signs in, every record and file compares equal, tokens still work.
#include "PostgresCluster.h"
#include "ServiceFixture.h"

#include <map>

namespace kavira::test {
namespace {

// Runs the migrate command as a separate process on a folder that a live service has filled, then
// compares what clients read before and after. The order matters: accounts and files are made on
// SQLite, a snapshot is taken for each signed-in person, the service stops, the copy runs, and a
// new service starts on the same folder with the target database. That database is shared state:
// it is made on first use, reused for the rest of the test and dropped at teardown.
class ServiceMigrationTest : public ServiceFixture
{
protected:
    // The fixture goes down first, so nothing it still runs loses the database early. An empty
    // name means the test never asked for a target, and there is nothing to drop.
    void TearDown() override
    {
        ServiceFixture::TearDown();
        if (!m_target.empty()) {
            PostgresCluster::forTests().dropDatabase(m_target);
        }
    }

    // The first call creates the database and later calls return the same one, so the copy and the
    // service started afterwards meet in one place.
    std::string target()
    {
        if (m_target.empty()) {
            m_target = PostgresCluster::forTests().createDatabase();
        }
        return PostgresCluster::forTests().url(m_target);
    }

    // Returns the exit code, output and log instead of asserting, because callers use it for runs
    // that must fail as well as for those that must succeed.
    ServiceProcess::Exit migrate(const std::string& url)
    {
        return ServiceProcess::runToExit({"migrate", "--from", dataDir().string(), "--to", url}, scratch());
    }

    // Everything a client can read of an account: the listing, every record, every file.
    std::map<std::string, std::string> everything(const Session& session)
    {
        std::map<std::string, std::string> seen;
        const auto listing = directory(session);
        // The raw body is kept, not parsed JSON, so a change in record order or in the way numbers
        // are printed also counts as a difference.
        seen["listing"] = listing.body;
        std::string folders, items;
        for (const auto& folder : listing.data()["classes"]) {
            folders += (folders.empty() ? "" : ",") + folder["GUID"].get<std::string>();
        }
        for (const auto& item : listing.data()["items"]) {
            const std::string guid = item["GUID"];
            items += (items.empty() ? "" : ",") + guid;
            // The service sets these flags once it holds the file, so the snapshot asks just for
            // files that were really uploaded. A file lost in the copy shows up as a missing key
            // or a changed value.
            for (const auto& [flag, suffix] : {std::pair{"isImage", "_i.l"}, {"isAudio", "_a.l"}}) {
                if (item[flag] == 1) {
                    // A digest keeps a failure's message readable.
                    const auto file = download(listing.data()["user_guid"], guid + suffix);
                    seen[guid + suffix] =
                        std::to_string(file.status) + " " + TestClient::sha256Hex(file.body);
                }
            }
        }
        seen["records"] = fetch(session, folders, items).body;
        return seen;
    }

    // Name of the target database, empty until target() has created it.
    std::string m_target;
};

TEST_P(ServiceMigrationTest, AFolderMadeByTheServiceIsServedAlikeFromPostgresql)
{
    struct Person
    {
        Session session;
        std::string masterPassword;
        std::map<std::string, std::string> seen;
    };
    std::vector<Person> people;
    for (int n = 0; n < 3; ++n) {
        const std::string password = "master password " + std::to_string(n);
        const Session session =
            activeAccount("person" + std::to_string(n) + "@example.com", password, "hint");
        std::vector<nlohmann::json> folders, items;
        for (int r = 0; r < 5; ++r) {
            const std::string folder = "F" + std::to_string(n) + "-" + std::to_string(r);
            // The fractions .25, .125 and .5 are exact in binary, so these stamps can be compared
            // after the move without rounding.
            folders.push_back(folderRecord(folder, 10.25 + r));
            items.push_back(itemRecord("E" + std::to_string(n) + "-" + std::to_string(r), 20.125 + r, folder,
                                       r % 2, r % 2 ? 30.5 + r : 0));
        }
        ASSERT_EQ(uploadFolders(session, folders).errorCode(), 0);
        ASSERT_EQ(uploadItems(session, items).errorCode(), 0);
        // Entries 1 and 3 were declared with an image above, so two files follow per person. The
        // entry record has to be stored before its file is sent.
        for (int r = 1; r < 5; r += 2) {
            const std::string guid = "E" + std::to_string(n) + "-" + std::to_string(r);
            // Each file has its own length, such as 1,202,003 bytes for n = 2 and r = 3, so
            // mixed-up files would be noticed. The factor 7 is odd, so the pattern runs through
            // all 256 byte values, NUL and line breaks included.
            std::string bytes(1'200'000 + static_cast<std::size_t>(n * 1000 + r), '\0');
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(n + r)) & 0xff);
            }
            ASSERT_EQ(uploadFile(session, guid, "image", guid + "_i.l", std::to_string(30.5 + r), bytes)
                          .errorCode(),
                      0);
        }
        people.push_back(Person{session, password, everything(session)});
    }
    // An account still waiting for its activation code, which must work after the move.
    ASSERT_EQ(client()
                  .post(CreatePath,
                        {{"email", "waiting@example.com"}, {"password", digestOf("later")}, {"hit", ""}})
                  .errorCode(),
              0);
    const std::string waitingCode = latestCode("waiting@example.com");
    // Stopped before the copy, so nothing writes to the folder while it is read.
    stopService();

    const auto migrated = migrate(target());
    ASSERT_EQ(migrated.code, 0) << migrated.output << migrated.log;
    // Three active accounts and the waiting one make 4; three people with two images each make 6.
    EXPECT_NE(migrated.output.find("migrated 4 accounts"), std::string::npos) << migrated.output;
    EXPECT_NE(migrated.output.find("6 attachment files"), std::string::npos) << migrated.output;

    // The same data folder (its signature secret) with the database instead of its SQLite file.
    startService({"--database", target()});
    for (const Person& person : people) {
        // The token issued before the move still works, and the data reads the same.
        EXPECT_EQ(everything(person.session), person.seen) << person.session.email;
        // Signing in again tests the copied password on its own, apart from the old token used
        // just before.
        const auto signedIn = signIn(person.session.email, digestOf(person.masterPassword));
        EXPECT_EQ(signedIn.data().value("status", 0), 1) << signedIn.body;
        EXPECT_EQ(signedIn.data().value("hit", ""), "hint");
    }
    EXPECT_EQ(
        client().post(ActivePath, {{"email", "waiting@example.com"}, {"code", waitingCode}}).errorCode(), 0);
    // New accounts get fresh numbers past the copied ones.
    EXPECT_EQ(activeAccount("after@example.com").token.size(), 64u);
}

TEST_P(ServiceMigrationTest, RefusesADatabaseThatHoldsAccountsAndBadArguments)
{
    activeAccount("once@example.com");
    stopService();
    ASSERT_EQ(migrate(target()).code, 0);
    // target() still names the database filled by the first run, so this one must stop at the
    // account already there.
    const auto again = migrate(target());
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.log.find("already holds 1 accounts"), std::string::npos) << again.log;

    const auto noFolder = ServiceProcess::runToExit(
        {"migrate", "--from", (scratch() / "no-such-folder").string(), "--to", target()}, scratch());
    EXPECT_EQ(noFolder.code, 1);
    EXPECT_NE(noFolder.log.find("kavira.db is missing"), std::string::npos) << noFolder.log;
    // An address with the wrong scheme is a usage error and ends with 2, while failures met during
    // the run end with 1.
    EXPECT_EQ(
        ServiceProcess::runToExit({"migrate", "--from", dataDir().string(), "--to", "mysql://x"}, scratch())
            .code,
        2);
    // Normally nothing listens on port 1 of the loopback address, so the connection is refused at
    // once and the test need not wait for a timeout.
    const auto unreachable = migrate("postgresql://kavira@127.0.0.1:1/nothing");
    EXPECT_EQ(unreachable.code, 1);
    EXPECT_NE(unreachable.log.find("cannot connect"), std::string::npos) << unreachable.log;
}

// From the embedded store's folder.
INSTANTIATE_TEST_SUITE_P(Stores, ServiceMigrationTest, ::testing::Values(StoreKind::Sqlite), StoreName());

} // namespace
} // namespace kavira::test
