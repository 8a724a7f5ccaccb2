#pragma once

#include "ServiceProcess.h"
#include "TestClient.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kavira::test {

inline const std::string LoginPath = "/v2/api/apps/userLogin";
inline const std::string CreatePath = "/v2/api/apps/userCreate";
inline const std::string ActivePath = "/v2/api/apps/userActive";
inline const std::string VersionPath = "/v2/api/apps/versionInfo";
inline const std::string DirectoryPath = "/v2/api/apps/dataBase";
inline const std::string DataPath = "/v2/api/apps/data";
inline const std::string FolderUploadPath = "/v2/api/apps/dataClassUpload";
inline const std::string ItemUploadPath = "/v2/api/apps/dataItemUpload";
inline const std::string FileUploadPath = "/v2/api/apps/dataFileUpload";

// Where the service under test keeps its state: the SQLite file in its data folder, or a database of
// its own on the test program's PostgreSQL server.
enum class StoreKind
{
    Sqlite,
    Postgres,
};

// Every suite on this fixture runs once per store:
//   INSTANTIATE_TEST_SUITE_P(Stores, SomeTest, AllStores, StoreName());
inline const auto AllStores = ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres);
struct StoreName
{
    std::string operator()(const ::testing::TestParamInfo<StoreKind>& info) const
    {
        return info.param == StoreKind::Sqlite ? "SQLite" : "PostgreSQL";
    }
};

// A running service in a fresh temporary folder, with a clock the test can move forward, on the store
// the test's parameter names.
class ServiceFixture : public ::testing::TestWithParam<StoreKind>
{
protected:
    struct Session
    {
        std::string email;
        std::string password; // the digest the client sends
        std::string token;
    };

    void SetUp() override;
    void TearDown() override;

    // Starts (or starts again) the service on the same data folder; the tests' build with crash points
    // when a crash point is named (KAVIRA_SERVICE_TEST_CRASH_AT).
    void startService(const std::vector<std::string>& extraArguments = {},
                      const std::string& crashPoint = "");
    int stopService();
    // Stops the service and starts it again on another data folder (for a folder on a small disk).
    void moveDataDir(const std::filesystem::path& dataDir,
                     const std::vector<std::string>& extraArguments = {});
    void advanceClock(double seconds);

    // Another instance on the test's PostgreSQL database: its own data folder and port, the first
    // instance's signature secret and the same clock. Gives its number for clientOf() and talkTo().
    std::size_t startOtherInstance();
    ServiceProcess& instance(std::size_t number);
    TestClient& clientOf(std::size_t number);
    // The helpers below (signIn, uploadItems, ...) talk to that instance from now on (0: the first).
    void talkTo(std::size_t number);

    TestClient& client() { return m_talkingTo == 0 ? *m_client : *m_others.at(m_talkingTo - 1).client; }
    ServiceProcess& service() { return *m_service; }
    const std::filesystem::path& dataDir() const { return m_dataDir; }
    const std::filesystem::path& scratch() const { return m_root; }
    std::string secret() const;
    bool onPostgres() const { return GetParam() == StoreKind::Postgres; }
    // The URL and the name of the test's PostgreSQL database ("" on SQLite).
    std::string databaseUrl() const;
    const std::string& databaseName() const { return m_database; }
    // The attachment files whose bytes the store holds: files in the data folder (uploads being received
    // aside) on SQLite, distinct uploads among the pieces in the database on PostgreSQL.
    std::size_t storedFileCount() const;
    // The environment the service starts with: the test clock and, on PostgreSQL, the database.
    std::map<std::string, std::string> serviceEnvironment() const;

    static std::string digestOf(const std::string& masterPassword)
    {
        return TestClient::sha256Hex(masterPassword);
    }
    // The code of the newest outbox mail to that address ("" when there is none).
    std::string latestCode(const std::string& email) const;
    std::size_t outboxCount() const;

    TestClient::Reply signIn(const std::string& email, const std::string& password);
    // Creates, activates and signs in an account.
    Session activeAccount(const std::string& email, const std::string& masterPassword = "master password",
                          const std::string& hint = "a hint");
    TestClient::Reply uploadFolders(const Session& session, const std::vector<nlohmann::json>& folders);
    TestClient::Reply uploadItems(const Session& session, const std::vector<nlohmann::json>& items);
    TestClient::Reply directory(const Session& session);
    TestClient::Reply fetch(const Session& session, const std::string& classes, const std::string& items);
    // A multipart upload as the client sends it, with a quoted boundary.
    TestClient::Reply uploadFile(const Session& session, const std::string& guid, const std::string& type,
                                 const std::string& file, const std::string& timestamp,
                                 const std::string& bytes, const std::string& partFileName = "");
    TestClient::Reply download(const std::string& userGuid, const std::string& file);
    // The body of uploadFile and its content type.
    static std::pair<std::string, std::string>
    fileUploadBody(const Session& session, const std::string& guid, const std::string& type,
                   const std::string& file, const std::string& timestamp, const std::string& bytes,
                   const std::string& partFileName = "");

    static nlohmann::json folderRecord(const std::string& guid, double lastUpdate,
                                       const std::string& name = "bmFtZQ==");
    static nlohmann::json itemRecord(const std::string& guid, double lastUpdate,
                                     const std::string& folder = "", int isImage = 0, double image = 0);

private:
    std::filesystem::path m_root;
    std::filesystem::path m_dataDir;
    std::filesystem::path m_clockFile;
    std::string m_database; // on PostgreSQL
    double m_clockOffset = 0;
    int m_starts = 0;
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<TestClient> m_client;
    struct OtherInstance
    {
        std::unique_ptr<ServiceProcess> process;
        std::unique_ptr<TestClient> client;
    };
    std::vector<OtherInstance> m_others;
    std::size_t m_talkingTo = 0;
};

} // namespace kavira::test
