#pragma once

#include "ServiceProcess.h"
#include "TestClient.h"

#include <filesystem>
#include <gtest/gtest.h>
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

// A running service in a fresh temporary folder, with a clock the test can move forward.
class ServiceFixture : public ::testing::Test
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

    TestClient& client() { return *m_client; }
    ServiceProcess& service() { return *m_service; }
    const std::filesystem::path& dataDir() const { return m_dataDir; }
    const std::filesystem::path& scratch() const { return m_root; }
    std::string secret() const;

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
    double m_clockOffset = 0;
    int m_starts = 0;
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<TestClient> m_client;
};

} // namespace kavira::test
