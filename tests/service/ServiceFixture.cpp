/*
 * Runs a service process against a temporary folder and, for the PostgreSQL parameter, a database
 * created for the test, and wraps its HTTP calls in helpers. SetUp() prepares folder, clock file
 * and database before startService(), which launches the process and then builds a client for the
 * port it reports. Requests go through client(), which follows the instance chosen with talkTo().
 * Processes and clients share m_clockOffset, the processes through the clock file and the clients
 * through a callback. TearDown() ends the processes before it removes what they use.
 */
#include "ServiceFixture.h"

#include "PostgresCluster.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace kavira::test {

namespace fs = std::filesystem;

void ServiceFixture::SetUp()
{
    std::string pattern = (fs::temp_directory_path() / "kavira-service-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs the string's own
    // writable buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    m_dataDir = m_root / "data";
    m_clockFile = m_root / "clock-offset";
    // Written before the service starts, as its environment names this file.
    std::ofstream(m_clockFile) << 0;
    if (onPostgres()) {
        // Has to precede startService(): serviceEnvironment() passes the database URL only once
        // m_database is set.
        ASSERT_NO_THROW(m_database = PostgresCluster::forTests().createDatabase());
    }
    startService();
}

void ServiceFixture::TearDown()
{
    // Destroying the instances kills their processes. This comes before the drop because
    // PostgreSQL refuses to drop a database that still has connections, and before the folder is
    // removed because they write there.
    m_others.clear();
    m_client.reset();
    m_service.reset();
    if (!m_database.empty()) {
        PostgresCluster::forTests().dropDatabase(m_database);
    }
    std::error_code error;
    fs::remove_all(m_root, error);
}

void ServiceFixture::startService(const std::vector<std::string>& extraArguments,
                                  const std::string& crashPoint)
{
    // The old client is bound to the old process's port, which the new process need not get again.
    m_client.reset();
    // The assignment destroys a previous ServiceProcess, killing it if it still runs, before
    // start() below opens the same data folder. The counter gives each start its own log:
    // service-1.log, service-2.log.
    m_service = std::make_unique<ServiceProcess>(
        m_dataDir, m_root / ("service-" + std::to_string(++m_starts) + ".log"),
        crashPoint.empty() ? ServiceProcess::InstalledBinary : ServiceProcess::TestHooksBinary);
    std::map<std::string, std::string> env = serviceEnvironment();
    if (!crashPoint.empty()) {
        env.emplace("KAVIRA_SERVICE_TEST_CRASH_AT", crashPoint);
    }
    m_service->start(extraArguments, env);
    // Built only after start(), when the port is known; secret() is read from the data folder at
    // this point too. The callback captures this and reads m_clockOffset when called, so a later
    // advanceClock() reaches a client that already exists.
    m_client = std::make_unique<TestClient>(
        m_service->port(), secret(), [this] { return m_clockOffset; },
        m_service->listeningLine().find("https") != std::string::npos);
}

std::size_t ServiceFixture::startOtherInstance()
{
    // Instance numbers start at 1 here, as 0 is the first service; folder and log names are one
    // higher. The first extra instance is number 1 with data-2 and instance-2.log.
    const std::size_t number = m_others.size() + 1;
    const fs::path dataDir = m_root / ("data-" + std::to_string(number + 1));
    OtherInstance other;
    other.process = std::make_unique<ServiceProcess>(
        dataDir, m_root / ("instance-" + std::to_string(number + 1) + ".log"));
    // Uses the secret file in the first instance's folder, so one secret() signs requests for
    // every instance. That file must exist by now.
    other.process->start({"--signature-secret-file", (m_dataDir / "signature-secret").string()},
                         serviceEnvironment());
    other.client =
        std::make_unique<TestClient>(other.process->port(), secret(), [this] { return m_clockOffset; });
    // Added only after a successful start; if start() throws, m_others and its numbering stay as
    // they were.
    m_others.push_back(std::move(other));
    return number;
}

ServiceProcess& ServiceFixture::instance(std::size_t number)
{
    // at() throws std::out_of_range for a number that was never given out.
    return number == 0 ? *m_service : *m_others.at(number - 1).process;
}

TestClient& ServiceFixture::clientOf(std::size_t number)
{
    return number == 0 ? *m_client : *m_others.at(number - 1).client;
}

void ServiceFixture::talkTo(std::size_t number)
{
    // Called only for its range check: an unknown number throws here, before m_talkingTo changes.
    clientOf(number);
    m_talkingTo = number;
}

int ServiceFixture::stopService()
{
    // From here until the next startService(), client() has no object to refer to for instance 0.
    // The ServiceProcess object stays, so its log can still be read.
    m_client.reset();
    return m_service->stop();
}

void ServiceFixture::moveDataDir(const std::filesystem::path& dataDir,
                                 const std::vector<std::string>& extraArguments)
{
    stopService();
    // Changed only once the old process has ended; startService() then takes the data folder and
    // the signature secret from the new path.
    m_dataDir = dataDir;
    startService(extraArguments);
}

void ServiceFixture::advanceClock(double seconds)
{
    // Offsets add up: advancing by 60 and then by 30 writes 90 to the file.
    m_clockOffset += seconds;
    std::ofstream out(m_clockFile, std::ios::trunc);
    // 17 significant digits carry a double through text unchanged. With the default 6, an offset
    // of 1234567.5 would be written as 1.23457e+06 and the service's clock would differ from the
    // clients'.
    out.precision(17);
    out << m_clockOffset;
}

std::string ServiceFixture::databaseUrl() const
{
    return m_database.empty() ? std::string() : PostgresCluster::forTests().url(m_database);
}

std::size_t ServiceFixture::storedFileCount() const
{
    if (!m_database.empty()) {
        // The pieces of one upload share these four columns, so an upload stored in three rows
        // counts once.
        return std::stoul(PostgresCluster::forTests().query(
            m_database, "SELECT count(DISTINCT (account_id, guid, kind, version)) FROM file_chunks"));
    }
    std::size_t count = 0;
    std::error_code error;
    // With the error_code overload a missing folder gives the end iterator, and the count is 0
    // instead of an exception.
    for (auto it = fs::recursive_directory_iterator(m_dataDir / "files", error);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == ".incoming") {
            // Keeps the walk out of the folder of unfinished uploads, whose files would otherwise
            // be counted.
            it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            ++count;
        }
    }
    return count;
}

std::map<std::string, std::string> ServiceFixture::serviceEnvironment() const
{
    std::map<std::string, std::string> env{{"KAVIRA_SERVICE_TEST_CLOCK_FILE", m_clockFile.string()}};
    if (!m_database.empty()) {
        env.emplace("KAVIRA_DATABASE_URL", databaseUrl());
    }
    return env;
}

std::string ServiceFixture::secret() const
{
    std::ifstream in(m_dataDir / "signature-secret");
    std::string line;
    // Drops the line end; a file that cannot be read gives "".
    std::getline(in, line);
    return line;
}

std::string ServiceFixture::latestCode(const std::string& email) const
{
    // The set sorts by path and is walked backwards, so "newest" rests on mail file names that
    // sort in the order they were written.
    std::set<fs::path> mails;
    for (const auto& entry : fs::directory_iterator(m_dataDir / "outbox")) {
        if (entry.path().extension() == ".eml") {
            mails.insert(entry.path());
        }
    }
    for (auto it = mails.rbegin(); it != mails.rend(); ++it) {
        std::ifstream in(*it);
        std::stringstream text;
        text << in.rdbuf();
        const std::string mail = text.str();
        std::smatch match;
        if (mail.find("\r\nTo: " + email + "\r\n") != std::string::npos &&
            std::regex_search(mail, match, std::regex("activation code is: ([0-9]{6})"))) {
            // The match points into mail, so the code is copied out as the return value while mail
            // still exists.
            return match[1];
        }
    }
    return "";
}

std::size_t ServiceFixture::outboxCount() const
{
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(m_dataDir / "outbox")) {
        count += entry.path().extension() == ".eml";
    }
    return count;
}

// Sends the password as given, so a caller passes the digest, as activeAccount() does.
TestClient::Reply ServiceFixture::signIn(const std::string& email, const std::string& password)
{
    return client().get(
        LoginPath,
        {{"email", email}, {"password", password}, {"device_id", "MACHINE-1"}, {"name", "kavira_win"}});
}

ServiceFixture::Session ServiceFixture::activeAccount(const std::string& email,
                                                      const std::string& masterPassword,
                                                      const std::string& hint)
{
    // The token stays empty until the last sign-in below.
    Session session{email, digestOf(masterPassword), ""};
    const auto created =
        client().post(CreatePath, {{"email", email}, {"password", session.password}, {"hit", hint}});
    // These checks do not stop the function: GoogleTest's ASSERT macros need a void function.
    // After a failure the remaining steps still run, and the session may come back without a
    // token.
    EXPECT_EQ(created.errorCode(), 0) << created.body;
    const auto pending = signIn(email, session.password);
    // Status 2 is expected before activation and 1 after it; a reply without the field gives 0 and
    // fails either check.
    EXPECT_EQ(pending.data().value("status", 0), 2) << pending.body;
    const auto activated = client().post(ActivePath, {{"email", email}, {"code", latestCode(email)}});
    EXPECT_EQ(activated.errorCode(), 0) << activated.body;
    const auto signedIn = signIn(email, session.password);
    EXPECT_EQ(signedIn.data().value("status", 0), 1) << signedIn.body;
    session.token = signedIn.data().value("token", "");
    return session;
}

TestClient::Reply ServiceFixture::uploadFolders(const Session& session,
                                                const std::vector<nlohmann::json>& folders)
{
    // The records travel as JSON text inside one form field: the field "classes" holds the string
    // {"classes":[...]}, not a nested object.
    return client().post(FolderUploadPath,
                         {{"email", session.email},
                          {"token", session.token},
                          {"classes", nlohmann::json{{"classes", nlohmann::json(folders)}}.dump()}});
}

TestClient::Reply ServiceFixture::uploadItems(const Session& session,
                                              const std::vector<nlohmann::json>& items)
{
    // Same wrapping as in uploadFolders(), with "items" as both the field and the key inside its
    // text.
    return client().post(ItemUploadPath,
                         {{"email", session.email},
                          {"token", session.token},
                          {"items", nlohmann::json{{"items", nlohmann::json(items)}}.dump()}});
}

TestClient::Reply ServiceFixture::directory(const Session& session)
{
    return client().get(DirectoryPath, {{"email", session.email}, {"token", session.token}});
}

TestClient::Reply ServiceFixture::fetch(const Session& session, const std::string& classes,
                                        const std::string& items)
{
    return client().get(
        DataPath,
        {{"email", session.email}, {"token", session.token}, {"classes", classes}, {"items", items}});
}

TestClient::Reply ServiceFixture::uploadFile(const Session& session, const std::string& guid,
                                             const std::string& type, const std::string& file,
                                             const std::string& timestamp, const std::string& bytes,
                                             const std::string& partFileName)
{
    // Building the body is separate so that a test can change it or send it by other means.
    const auto [body, contentType] =
        fileUploadBody(session, guid, type, file, timestamp, bytes, partFileName);
    return client().send("POST", FileUploadPath, {}, body, contentType);
}

std::pair<std::string, std::string>
ServiceFixture::fileUploadBody(const Session& session, const std::string& guid, const std::string& type,
                               const std::string& file, const std::string& timestamp,
                               const std::string& bytes, const std::string& partFileName)
{
    // The boundary holds characters that need the quotes, as Qt's does.
    const std::string boundary = "boundary_.oOo._MTIzNDU2Nzg5MA==";
    std::string body;
    const auto textPart = [&](const std::string& name, const std::string& value) {
        // The empty line after the header separates it from the value; the line break after the
        // value belongs to the next boundary.
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
                value + "\r\n";
    };
    textPart("email", session.email);
    textPart("token", session.token);
    textPart("file", file);
    textPart("guid", guid);
    textPart("type", type);
    textPart("timestamp", timestamp);
    // The bytes come last, in the part named "f"; the part named "file" above is only text.
    // partFileName lets the file name in this part differ from that text, and empty means the same
    // name.
    body += "--" + boundary +
            "\r\nContent-Type: application/octet-stream\r\nContent-Disposition: form-data; name=\"f\"; "
            "filename=\"" +
            (partFileName.empty() ? file : partFileName) + "\"\r\n\r\n" + bytes + "\r\n--" + boundary +
            "--\r\n";
    return {body, "multipart/form-data; boundary=\"" + boundary + "\""};
}

TestClient::Reply ServiceFixture::download(const std::string& userGuid, const std::string& file)
{
    // Both values go into the path unescaped, so a test controls its exact form.
    return client().send("GET", "/upload/" + userGuid + "/" + file);
}

nlohmann::json ServiceFixture::folderRecord(const std::string& guid, double lastUpdate,
                                            const std::string& name)
{
    return nlohmann::json{{"GUID", guid},      {"name", name},   {"order", 1},
                          {"color", "F44336"}, {"icon", "Rg=="}, {"lastUpdate", lastUpdate},
                          {"status", 1}};
}

nlohmann::json ServiceFixture::itemRecord(const std::string& guid, double lastUpdate,
                                          const std::string& folder, int isImage, double image)
{
    nlohmann::json record = nlohmann::json::object();
    // An empty folder becomes JSON null, not "", for an item that lies in no folder.
    record["classGUID"] = folder.empty() ? nlohmann::json(nullptr) : nlohmann::json(folder);
    record["GUID"] = guid;
    record["name"] = "dGl0bGU=";
    record["order"] = 3;
    record["color"] = "2196F3";
    record["icon"] = "VA==";
    record["loginName"] = "bG9naW4=";
    record["password"] = "c2VjcmV0";
    record["url"] = nullptr;
    record["other1"] = "b25l";
    record["other2"] = nullptr;
    record["other3"] = "";
    // The flag isImage and the number image are set independently, so a test can also build
    // records where they disagree.
    record["image"] = image;
    record["audio"] = 0;
    record["photo"] = 0;
    record["isImage"] = isImage;
    record["isAudio"] = 0;
    record["isPhoto"] = 0;
    record["lastUpdate"] = lastUpdate;
    record["status"] = 1;
    return record;
}

} // namespace kavira::test
