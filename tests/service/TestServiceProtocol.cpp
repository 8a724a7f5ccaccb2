// The whole protocol against the real service, as the client speaks it.
#include "PostgresCluster.h"
#include "RawConnection.h"
#include "ServiceFixture.h"

#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kavira::test {
namespace {

// Talks to a running service process over real connections, through the test client where possible
// and through raw sockets where timing or exact bytes matter. Data follows the client's own path:
// an account is created, activated with the mailed code and signed in, its token opens the record
// calls, and an entry must be stored before its file is uploaded. The tests that read the log stop
// the service first, and those about shutdown check its exit code and, where they go on, start it
// again.
class ServiceProtocolTest : public ServiceFixture
{
};

const std::string FolderGuid = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";
const std::string EntryGuid = "A1B2C3D4-0000-4000-8000-000000000001";
// Stands for an entry outside every folder; its classGUID is expected back as null.
const std::string LooseEntryGuid = "A1B2C3D4-0000-4000-8000-000000000002";

// Each step needs a result of an earlier one: the code for activation, the token for uploads, the
// user_guid for the download.
TEST_P(ServiceProtocolTest, WholeProtocolFromAccountCreationToDownload)
{
    const auto version = client().post(VersionPath, {{"name", "kavira_win"},
                                                     {"device_id", "MACHINE-1"},
                                                     {"device", "DESKTOP 1"},
                                                     {"device_type", "Windows 11 Pro"},
                                                     {"device_version", ""}});
    ASSERT_EQ(version.errorCode(), 0) << version.body;
    EXPECT_EQ(version.data().value("version", ""), "1.0");

    const std::string password = digestOf("correct horse");
    // Spaces, +, &, % and = all have a meaning of their own in form encoding, so a hint that comes
    // back equal was encoded and decoded correctly.
    const std::string hint = "my hint + more & 100% = ok";
    const auto created =
        client().post(CreatePath, {{"email", "Ann.Lee@Example.com"}, {"password", password}, {"hit", hint}});
    ASSERT_EQ(created.errorCode(), 0) << created.body;
    EXPECT_EQ(created.headers.find("Content-Type")->second, "application/json; charset=utf-8");
    const std::string code = latestCode("Ann.Lee@Example.com");
    ASSERT_EQ(code.size(), 6u);

    // The address is typed in another case than at creation and must still find the account. A
    // correct password before activation is no error: the reply has status 2 and no token.
    const auto pending = signIn("ann.lee@example.com", password);
    ASSERT_EQ(pending.errorCode(), 0) << pending.body;
    EXPECT_EQ(pending.data().value("status", 0), 2);
    EXPECT_FALSE(pending.data().contains("token"));
    EXPECT_EQ(outboxCount(), 1u) << "a live code is not replaced by a second sign-in";

    const auto activated = client().post(ActivePath, {{"email", "ann.lee@example.com"}, {"code", code}});
    ASSERT_EQ(activated.errorCode(), 0) << activated.body;
    EXPECT_EQ(activated.data().value("status", 0), 1);

    const auto signedIn = signIn("ANN.LEE@EXAMPLE.COM", password);
    ASSERT_EQ(signedIn.data().value("status", 0), 1) << signedIn.body;
    EXPECT_EQ(signedIn.data().value("hit", ""), hint);
    const std::string token = signedIn.data().value("token", "");
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
    // The session carries the password digest, not the typed password, since the digest is what
    // signIn sends.
    const Session session{"ann.lee@example.com", password, token};

    // Doubles of this size lie about 0.00000024 apart, so six decimals survive storing and
    // printing.
    const auto folders = uploadFolders(session, {folderRecord(FolderGuid, 1734264000.123456)});
    ASSERT_EQ(folders.errorCode(), 0) << folders.body;
    EXPECT_EQ(folders.data().value("count", -1), 1);
    const nlohmann::json entry = itemRecord(EntryGuid, 1734264001.5, FolderGuid, 1, 1734264001.25);
    const nlohmann::json looseEntry = itemRecord(LooseEntryGuid, 1734264002.75);
    const auto items = uploadItems(session, {entry, looseEntry});
    ASSERT_EQ(items.errorCode(), 0) << items.body;
    EXPECT_EQ(items.data().value("count", -1), 2);

    // Before the picture arrives, the service reports no file for the entry.
    auto stamps = directory(session);
    ASSERT_EQ(stamps.errorCode(), 0) << stamps.body;
    const std::string userGuid = stamps.data().value("user_guid", "");
    EXPECT_TRUE(std::regex_match(userGuid, std::regex("[0-9a-f]{32}"))) << userGuid;
    EXPECT_EQ(stamps.data()["classes"],
              nlohmann::json::parse(R"([{"GUID":")" + FolderGuid + R"(","lastUpdate":1734264000.123456}])"));
    ASSERT_EQ(stamps.data()["items"].size(), 2u);
    const auto& stamp = stamps.data()["items"][0];
    EXPECT_EQ(stamp["GUID"], EntryGuid);
    EXPECT_EQ(stamp["lastUpdate"].get<double>(), 1734264001.5);
    // The upload claimed isImage 1 with a stamp, but the listing shows 0 and 0.0 until the file is
    // there. From that a client can tell that the file still has to be sent.
    EXPECT_EQ(stamp["isImage"], 0);
    EXPECT_EQ(stamp["image"].get<double>(), 0.0);
    // Searched in the raw text because a parsed number would hide a stamp sent as a string or
    // printed with extra digits elsewhere.
    EXPECT_NE(stamps.body.find("1734264000.123456"), std::string::npos) << "reals travel as JSON numbers";

    auto records = fetch(session, FolderGuid, EntryGuid + "," + LooseEntryGuid);
    ASSERT_EQ(records.errorCode(), 0) << records.body;
    EXPECT_EQ(records.data()["classes"],
              nlohmann::json::array({folderRecord(FolderGuid, 1734264000.123456)}));
    // A fetched record equals the uploaded one except for the two image fields, which follow the
    // file and not the claim.
    nlohmann::json expectedEntry = entry;
    expectedEntry["isImage"] = 0;
    expectedEntry["image"] = 0.0;
    EXPECT_EQ(records.data()["items"][0], expectedEntry);
    EXPECT_EQ(records.data()["items"][1], looseEntry);
    EXPECT_TRUE(records.data()["items"][1]["classGUID"].is_null());

    // The length is passed because the data holds NUL bytes, at which a plain C string would end.
    // The text that looks like a multipart boundary must not make the parser split the file.
    std::string picture("\x89PNG\r\n\x1a\n\0\0 encrypted --boundary_.oOo._ bytes\r\n--", 44);
    const auto uploaded =
        uploadFile(session, EntryGuid, "image", EntryGuid + "_i.l", "1734264001.25", picture);
    ASSERT_EQ(uploaded.errorCode(), 0) << uploaded.body;
    EXPECT_EQ(uploaded.data().value("count", -1), 1);

    // Now the file is stored, the listing and the record both switch to 1 and show the stamp sent
    // with it.
    stamps = directory(session);
    EXPECT_EQ(stamps.data()["items"][0]["isImage"], 1);
    EXPECT_EQ(stamps.data()["items"][0]["image"].get<double>(), 1734264001.25);
    // An empty list asks for no folders, and the reply holds an empty array, not null or a missing
    // key.
    records = fetch(session, "", EntryGuid);
    EXPECT_EQ(records.data()["classes"], nlohmann::json::array());
    EXPECT_EQ(records.data()["items"][0]["isImage"], 1);
    EXPECT_EQ(records.data()["items"][0]["image"].get<double>(), 1734264001.25);

    const auto downloaded = download(userGuid, EntryGuid + "_i.l");
    ASSERT_EQ(downloaded.status, 200);
    EXPECT_EQ(downloaded.body, picture);
    EXPECT_EQ(downloaded.headers.find("Content-Type")->second, "application/octet-stream");
}

TEST_P(ServiceProtocolTest, RestartKeepsAccountsRecordsFilesAndTokens)
{
    const Session session = activeAccount("keep@example.com");
    ASSERT_EQ(uploadFolders(session, {folderRecord(FolderGuid, 100.5)}).errorCode(), 0);
    ASSERT_EQ(uploadItems(session, {itemRecord(EntryGuid, 200.25, FolderGuid, 1, 300.5)}).errorCode(), 0);
    ASSERT_EQ(
        uploadFile(session, EntryGuid, "image", EntryGuid + "_i.l", "300.5", "picture bytes").errorCode(), 0);
    // Both replies are kept before the stop and compared whole afterwards, so user_guid, stamps
    // and records must all come back unchanged.
    const auto before = directory(session);
    const auto recordsBefore = fetch(session, FolderGuid, EntryGuid);
    const std::string userGuid = before.data()["user_guid"];

    EXPECT_EQ(stopService(), 0) << "SIGTERM ends the service cleanly";
    startService();

    EXPECT_EQ(directory(session).json, before.json) << "the old token is still valid and the stamps are kept";
    EXPECT_EQ(fetch(session, FolderGuid, EntryGuid).json, recordsBefore.json);
    EXPECT_EQ(download(userGuid, EntryGuid + "_i.l").body, "picture bytes");
    EXPECT_EQ(signIn(session.email, session.password).data().value("status", 0), 1);
    // Creating the same address again is refused with 2001, which shows that the restarted service
    // still knows the account.
    EXPECT_EQ(
        client().post(CreatePath, {{"email", session.email}, {"password", "x"}, {"hit", ""}}).errorCode(),
        2001);
}

TEST_P(ServiceProtocolTest, FetchOfAThousandEntriesInOneQuery)
{
    const Session session = activeAccount("many@example.com");
    std::vector<nlohmann::json> items;
    std::string guids;
    for (int i = 0; i < 1000; ++i) {
        char guid[48]; // room for any int, so that no optimisation level warns of truncation
        // The number is padded to four digits, so entry 7 becomes
        // 00000007-1111-4222-8333-444455556666 and each GUID has 36 characters. With 999 commas
        // the list is 36,999 characters long before encoding.
        std::snprintf(guid, sizeof guid, "0000%04d-1111-4222-8333-444455556666", i);
        items.push_back(itemRecord(guid, 1000.0 + i));
        guids += (i ? "," : "") + std::string(guid);
    }
    ASSERT_EQ(uploadItems(session, items).data().value("count", -1), 1000);
    // 1000 GUIDs make a request line of about 39 KiB.
    const auto records = fetch(session, "", guids);
    ASSERT_EQ(records.errorCode(), 0) << records.body.substr(0, 300);
    ASSERT_EQ(records.data()["items"].size(), 1000u);
    // The last entry was stamped 1000.0 + 999, so this also shows that the reply keeps the
    // requested order up to its end.
    EXPECT_EQ(records.data()["items"][999]["lastUpdate"].get<double>(), 1999.0);
    EXPECT_EQ(directory(session).data()["items"].size(), 1000u);
}

TEST_P(ServiceProtocolTest, RecordRepliesAreGzippedOnlyForClientsThatAcceptIt)
{
    const Session session = activeAccount("zip@example.com");
    std::vector<nlohmann::json> items;
    std::string guids;
    for (int i = 0; i < 50; ++i) {
        items.push_back(itemRecord("ENTRY-" + std::to_string(i), 10.0 + i));
        guids += (guids.empty() ? "" : ",") + std::string("ENTRY-") + std::to_string(i);
    }
    ASSERT_EQ(uploadItems(session, items).errorCode(), 0);

    // Both record replies (the stamps and the records), asked for as they come, without decoding.
    httplib::Client raw("127.0.0.1", service().port());
    // The query is encoded by hand below, so the library must not encode it a second time.
    // Decoding is off as well, so that the bytes and headers can be checked as sent.
    raw.set_url_encode(false);
    raw.set_decompress(false);
    const auto ask = [&](const std::string& path, const TestClient::Params& extra,
                         const std::optional<std::string>& acceptEncoding) {
        TestClient::Params params{{"email", session.email}, {"token", session.token}};
        params.insert(params.end(), extra.begin(), extra.end());
        // The time stamp is part of the signed values, so it is added before both the query and
        // the signature are built.
        params.emplace_back("ts", client().now());
        std::string query;
        for (const auto& [k, v] : params) {
            query += (query.empty() ? "" : "&") + k + "=" + TestClient::formEncode(v);
        }
        // The signature covers the values as they are, while the query carries them form-encoded.
        httplib::Headers headers{{"SIGN", client().signatureOf(params)}};
        if (acceptEncoding) {
            headers.emplace("Accept-Encoding", *acceptEncoding);
        }
        auto reply = raw.Get(path + "?" + query, headers);
        // An ASSERT cannot be used in a lambda that returns a value, so the callers assert the
        // reply again before they read it.
        EXPECT_TRUE(reply);
        return reply;
    };
    const auto gunzip = [](const std::string& zipped) {
        httplib::detail::gzip_decompressor decompressor;
        std::string unpacked;
        EXPECT_TRUE(
            decompressor.decompress(zipped.data(), zipped.size(), [&](const char* data, std::size_t n) {
                unpacked.append(data, n);
                return true;
            }));
        return unpacked;
    };

    const struct
    {
        std::string path;
        TestClient::Params params;
    } routes[] = {
        {DirectoryPath, {}},
        {DataPath, {{"classes", ""}, {"items", guids}}},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.path);
        // The uncompressed reply is the reference for the two requests that follow on the same
        // route.
        const auto plain = ask(route.path, route.params, std::nullopt);
        ASSERT_TRUE(plain);
        EXPECT_FALSE(plain->has_header("Content-Encoding")) << "a client that does not ask gets plain JSON";
        const auto records = nlohmann::json::parse(plain->body);
        ASSERT_EQ(records.value("error_code", -1), 0);
        ASSERT_EQ(records["data"]["items"].size(), 50u);

        const auto zipped = ask(route.path, route.params, "gzip, deflate");
        ASSERT_TRUE(zipped);
        EXPECT_EQ(zipped->get_header_value("Content-Encoding"), "gzip");
        // Tells caches that the reply depends on Accept-Encoding, so a gzipped copy is not handed
        // to a client that cannot read it.
        EXPECT_EQ(zipped->get_header_value("Vary"), "Accept-Encoding");
        EXPECT_LT(zipped->body.size(), plain->body.size() / 2);
        EXPECT_EQ(nlohmann::json::parse(gunzip(zipped->body)), records) << "both decode to the same records";

        // In HTTP, q=0 means "not acceptable". A service that merely looked for the word gzip in
        // the header would compress here.
        const auto refused = ask(route.path, route.params, "gzip;q=0, identity");
        ASSERT_TRUE(refused);
        EXPECT_FALSE(refused->has_header("Content-Encoding")) << "gzip refused by q=0";
        EXPECT_EQ(nlohmann::json::parse(refused->body), records);
    }
    // The log is read after the process has ended, when the lines for the last replies have been
    // written.
    stopService();
    EXPECT_NE(service().log().find("ACCESS GET /v2/api/apps/data 200 "), std::string::npos);
    EXPECT_NE(service().log().find("ms gzip\n"), std::string::npos)
        << "the log tells which replies were gzipped";
}

TEST_P(ServiceProtocolTest, LogHasAccessLinesButNoSecrets)
{
    const Session session = activeAccount("quiet@example.com");
    ASSERT_EQ(directory(session).errorCode(), 0);
    // GUIDs that match no record are not an error, so this request is logged like a successful
    // one.
    ASSERT_EQ(fetch(session, "X", "Y").errorCode(), 0);
    stopService();
    const std::string log = service().log();
    EXPECT_NE(log.find("ACCESS GET /v2/api/apps/dataBase 200 "), std::string::npos) << log;
    // Query strings carry the address and the token, so one question mark anywhere in the log
    // fails the test.
    EXPECT_EQ(log.find('?'), std::string::npos) << "no query strings";
    EXPECT_EQ(log.find(session.token), std::string::npos);
    EXPECT_EQ(log.find(session.password), std::string::npos);
    EXPECT_EQ(log.find(secret()), std::string::npos);
}

} // namespace
} // namespace kavira::test

namespace kavira::test {
namespace {

// Returns a connected socket that the caller must close, or -1. A failed socket() ends in -1 too,
// because connect() then fails on the bad descriptor.
int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends half of an upload, asks the service to stop, and sends the rest only when new connections
// are refused. The upload must still be answered and stored.
TEST_P(ServiceProtocolTest, SigtermLetsTheRequestInFlightFinish)
{
    const Session session = activeAccount("inflight@example.com");
    ASSERT_EQ(uploadItems(session, {itemRecord(EntryGuid, 10.0, "", 1, 20.5)}).errorCode(), 0);
    const std::string userGuid = directory(session).data()["user_guid"];
    const auto [body, contentType] =
        fileUploadBody(session, EntryGuid, "image", EntryGuid + "_i.l", "20.5", std::string(100000, 'p'));
    // Content-Length names the whole body, so after the first half the service knows that more is
    // to come.
    const std::string head = "POST " + FileUploadPath +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";

    const int fd = connectTo(service().port());
    ASSERT_GE(fd, 0);
    // One whole request first, on the same keep-alive connection: the service has accepted the
    // connection before the stop (one still in the listen backlog is not in flight).
    const std::string ping = "GET /upload/none HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL makes a closed connection an error of this call; otherwise SIGPIPE would end
    // the test program.
    ASSERT_EQ(send(fd, ping.data(), ping.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ping.size()));
    {
        std::string pingReply;
        char chunk[4096];
        // A reply may arrive in several pieces, so reading goes on until the blank line after the
        // headers is found.
        while (pingReply.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            ASSERT_GT(got, 0);
            pingReply.append(chunk, static_cast<std::size_t>(got));
        }
        const auto lengthAt = pingReply.find("Content-Length: ");
        ASSERT_NE(lengthAt, std::string::npos) << pingReply;
        // The header name with its colon and space is 16 characters long, and stoul stops at the
        // line break after the number.
        const std::size_t bodyLength = std::stoul(pingReply.substr(lengthAt + 16));
        // The ping reply has to be read to its end. Bytes left over would come before the upload's
        // reply and break the check of its first line.
        while (pingReply.size() - (pingReply.find("\r\n\r\n") + 4) < bodyLength) {
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            ASSERT_GT(got, 0);
            pingReply.append(chunk, static_cast<std::size_t>(got));
        }
    }
    const std::string firstHalf = head + body.substr(0, body.size() / 2);
    ASSERT_EQ(send(fd, firstHalf.data(), firstHalf.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(firstHalf.size()));

    // Only the signal is sent here. stopService() also waits for the exit, and the service cannot
    // finish before it has the second half.
    service().signal(SIGTERM);
    // Wait (bounded) until the service no longer accepts connections: the stop is under way.
    bool refused = false;
    // At most 200 tries, 50 ms apart, so about 10 seconds.
    for (int i = 0; i < 200 && !refused; ++i) {
        const int probe = connectTo(service().port());
        refused = probe < 0;
        if (probe >= 0) {
            close(probe);
            usleep(50000);
        }
    }
    ASSERT_TRUE(refused);

    const std::string secondHalf = body.substr(body.size() / 2);
    ASSERT_EQ(send(fd, secondHalf.data(), secondHalf.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(secondHalf.size()));
    std::string reply;
    char buffer[4096];
    ssize_t n;
    // Reads until the service closes the connection, as it must while stopping; on a connection
    // kept alive this loop would go on waiting.
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    // rfind with position 0 matches at the very start, so the status line has to come first.
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_NE(reply.find(R"("error_code":0)"), std::string::npos) << reply;
    EXPECT_EQ(stopService(), 0);

    startService();
    // Read from a new process, so the upload was stored and not just acknowledged.
    EXPECT_EQ(download(userGuid, EntryGuid + "_i.l").body, std::string(100000, 'p'));
}

// A request that reached the service before the stop is answered, whatever the stop finds its
// connection doing: the bytes may still wait in the socket, or be read already but not yet looked at.
TEST_P(ServiceProtocolTest, SigtermAnswersEveryRequestThatArrivedBeforeIt)
{
    using namespace std::chrono_literals;
    // A path without a file needs no account, and its 404 is a full answer: what counts is that a
    // reply comes.
    const std::string request = "GET /upload/none HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // Which of the two a connection is in depends on timing: several rounds meet both.
    for (int round = 0; round < 4; ++round) {
        // The fixture's service serves round 0; each later round needs a new one, because the
        // round before ended it.
        if (round > 0) {
            startService();
        }
        std::vector<std::unique_ptr<RawConnection>> connections;
        for (int i = 0; i < 64; ++i) {
            connections.push_back(std::make_unique<RawConnection>(service().port()));
            ASSERT_TRUE(connections.back()->send(request));
            // A reply proves that the connection was accepted and is not still in the listen
            // backlog when the signal comes.
            ASSERT_EQ(connections.back()->readReply().status(), 404) << "connection " << i << " is taken";
        }
        // Each connection now waits between requests; the next one arrives on all of them at once.
        for (auto& connection : connections) {
            ASSERT_TRUE(connection->send(request));
        }
        service().signal(SIGTERM);
        for (std::size_t i = 0; i < connections.size(); ++i) {
            const auto reply = connections[i]->readReply();
            EXPECT_EQ(reply.status(), 404)
                << "round " << round << ", request " << i << " got: " << reply.statusLine;
        }
        // An assertion, so that no further round starts while the old process may still be
        // running.
        ASSERT_EQ(service().waitExit(10s), std::optional<int>(0));
    }
}

TEST_P(ServiceProtocolTest, HealthCheckAnswersWhetherTheDatabaseDoes)
{
    const auto healthy = client().send("GET", "/healthz");
    EXPECT_EQ(healthy.status, 200) << healthy.body;
    EXPECT_EQ(healthy.errorCode(), 0);
    // The rest takes the database server's data away, which applies to PostgreSQL alone.
    if (!onPostgres()) {
        return;
    }
    // The database goes away under the running service: the check says so, requests fail cleanly.
    const Session session = activeAccount("health@example.com");
    PostgresCluster::forTests().dropDatabase(databaseName());
    const auto gone = client().send("GET", "/healthz");
    // The health check reports 503 with its own code 9001, while an ordinary request during the
    // same outage gets a plain 500.
    EXPECT_EQ(gone.status, 503) << gone.body;
    EXPECT_EQ(gone.errorCode(), 9001);
    EXPECT_EQ(directory(session).status, 500);
    // Back again: the service answers without a restart.
    PostgresCluster::forTests().query("postgres", "CREATE DATABASE " + databaseName());
    EXPECT_EQ(client().send("GET", "/healthz").status, 200);
    EXPECT_TRUE(service().running());
}

INSTANTIATE_TEST_SUITE_P(Stores, ServiceProtocolTest, AllStores, StoreName());

} // namespace
} // namespace kavira::test
