// The command line, the data folder, TLS, mail by SMTP, and refusals to start.
#include "ServiceFixture.h"
#include "SmtpSink.h"

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavira::test {
namespace {

namespace fs = std::filesystem;

// Tests here begin with the service the fixture has already started. Those that need other options
// stop it and start it again on the same data folder, while the refusal tests leave it running and
// launch separate processes through runToExit.
class ServiceStartupTest : public ServiceFixture
{
protected:
    // A self-signed certificate for 127.0.0.1 and its key, made with the openssl command line.
    void startWithTls()
    {
        const fs::path cert = scratch() / "cert.pem";
        const fs::path key = scratch() / "key.pem";
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + key.string() +
            " -out " + cert.string() + " 2>/dev/null";
        // ASSERT_EQ returns from this helper alone, so a caller has to wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(std::system(command.c_str()), 0);
        stopService();
        startService({"--tls-cert", cert.string(), "--tls-key", key.string()});
    }

    fs::path writeFile(const std::string& name, const std::string& content) const
    {
        const fs::path path = scratch() / name;
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a service process reads it. Binary mode writes the bytes as given.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

// Runs each command line to its exit and expects code 2, a telling fragment in the log and empty
// output. Code 2 marks a command line that is refused; unusable files behind well-formed options
// give code 1 in the next test.
TEST_P(ServiceStartupTest, RefusesCommandLinesItCannotServeSafely)
{
    const std::string dir = (scratch() / "other").string();
    // Each message is a fragment to find in the log, not the whole text. The three addresses
    // refused without TLS are not loopback ones; 70000 is above 65535, the highest TCP port.
    const struct
    {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--data-dir", dir, "--listen", "0.0.0.0:0"}, "without TLS"},
        {{"--data-dir", dir, "--listen", "192.168.1.10:8400"}, "without TLS"},
        {{"--data-dir", dir, "--listen", "[::]:0"}, "without TLS"},
        {{"--listen", "127.0.0.1:0"}, "--data-dir"},
        {{"--data-dir", dir, "--listen", "127.0.0.1"}, "HOST:PORT"},
        {{"--data-dir", dir, "--listen", "127.0.0.1:70000"}, "port"},
        {{"--data-dir", dir, "--tls-cert", "cert.pem"}, "--tls-key"},
        {{"--data-dir", dir, "--smtp-from", "a@example.com"}, "--smtp-url"},
        {{"--data-dir", dir, "--smtp-url", "http://mail.example.com", "--smtp-from", "a@example.com"},
         "smtp://"},
        {{"--data-dir", dir, "--smtp-url", "smtp://mail.example.com"}, "--smtp-from"},
        {{"--data-dir", dir, "--max-upload-bytes", "0"}, "--max-upload-bytes"},
        {{"--data-dir", dir, "--verbose"}, "unknown option"},
        {{"--data-dir"}, "needs a value"},
    };
    for (const auto& c : cases) {
        const auto exit = ServiceProcess::runToExit(c.arguments, scratch());
        EXPECT_EQ(exit.code, 2) << c.message;
        EXPECT_NE(exit.log.find(c.message), std::string::npos) << exit.log;
        EXPECT_EQ(exit.output, "") << "no listening line";
    }
    EXPECT_FALSE(fs::exists(dir)) << "nothing is created before the command line is accepted";
}

// These command lines are well formed, so the refusal comes later, when a file or the port is
// used, and the exit code is 1 instead of 2.
TEST_P(ServiceStartupTest, RefusesToStartWithUnusableFiles)
{
    const std::string dir = (scratch() / "other").string();
    // 15 characters, one short of the 16 the expected message asks for.
    const std::string shortSecret = writeFile("short-secret", "only15character").string();
    const std::string badVersion = writeFile("version-number.json", R"({"version": 1.2})").string();
    const std::string brokenVersion = writeFile("version-broken.json", "{").string();
    const std::string threePartVersion = writeFile("version-three.json", R"({"version": "1.2.3"})").string();
    const std::string openVersion = writeFile("version-open.json", R"({"version": "1."})").string();
    const std::string namedVersion = writeFile("version-named.json", R"({"version": "v1"})").string();
    const std::string missing = (scratch() / "missing.pem").string();
    // The last case asks for the port the fixture's service is listening on, so that service has
    // to keep running throughout this test.
    const struct
    {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--signature-secret-file", shortSecret}, "16 printable"},
        {{"--signature-secret-file", missing}, "signature secret"},
        {{"--version-info", badVersion}, "\"version\""},
        {{"--version-info", brokenVersion}, "not valid JSON"},
        {{"--version-info", threePartVersion}, "decimal number"},
        {{"--version-info", openVersion}, "decimal number"},
        {{"--version-info", namedVersion}, "decimal number"},
        {{"--tls-cert", missing, "--tls-key", missing}, "certificate"},
        {{"--listen", "127.0.0.1:" + std::to_string(service().port())}, "cannot listen"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--data-dir", dir};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Port 0 lets the system pick a free port, so the listening address cannot be what fails
        // in the file cases. The case that brings its own --listen keeps it and gets no second
        // one.
        if (c.arguments[0] != "--listen") {
            arguments.insert(arguments.end(), {"--listen", "127.0.0.1:0"});
        }
        const auto exit = ServiceProcess::runToExit(arguments, scratch());
        EXPECT_EQ(exit.code, 1) << c.message;
        EXPECT_NE(exit.log.find(c.message), std::string::npos) << exit.log;
    }
}

TEST_P(ServiceStartupTest, CreatesThePrivateSignatureSecretOnce)
{
    const fs::path file = dataDir() / "signature-secret";
    const std::string first = secret();
    // regex_match has to cover the whole string: exactly 16 characters from 0x21 to 0x7e, so a
    // space, a control character or a 17th character fails.
    EXPECT_TRUE(std::regex_match(first, std::regex("[\\x21-\\x7e]{16}"))) << first;
    struct stat info
    {
    };
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    stopService();
    startService();
    EXPECT_EQ(secret(), first);
    EXPECT_EQ(client().post(VersionPath, {{"name", "kavira_win"}}).errorCode(), 0);
}

TEST_P(ServiceStartupTest, UsesTheGivenSecretFileAndVersionInfo)
{
    const std::string givenSecret = "Kv7#pQ2!xZ9@mN4&";
    // The file ends in a line feed that is not part of the secret. The client below signs without
    // it, so its success shows the service leaves the line feed out.
    const auto secretFile = writeFile("secret", givenSecret + "\n");
    const nlohmann::json info = {{"version", "1.10"},
                                 {"upgrade_url", "https://example.com/download"},
                                 {"help_url", "https://example.com/help"},
                                 {"force", 1},
                                 {"contact_url", "https://example.com/contact"}};
    const auto infoFile = writeFile("version.json", info.dump(2));
    stopService();
    startService({"--signature-secret-file", secretFile.string(), "--version-info", infoFile.string()});

    TestClient withGivenSecret(service().port(), givenSecret, [] { return 0.0; });
    const auto reply = withGivenSecret.post(VersionPath, {{"name", "kavira_win"}, {"device_id", "M"}});
    ASSERT_EQ(reply.errorCode(), 0) << reply.body;
    EXPECT_EQ(reply.data(), info);
    EXPECT_EQ(client().post(VersionPath, {{"name", "kavira_win"}}).errorCode(), 1002)
        << "the secret in the data folder is not used";
}

TEST_P(ServiceStartupTest, ServesHttpsWithTheGivenCertificate)
{
    ASSERT_NO_FATAL_FAILURE(startWithTls());
    EXPECT_EQ(service().listeningLine(),
              "listening on https://127.0.0.1:" + std::to_string(service().port()) + "/");

    const Session session = activeAccount("tls@example.com");
    ASSERT_FALSE(session.token.empty());
    ASSERT_EQ(uploadItems(session, {itemRecord("TLS-ENTRY", 5.0, "", 1, 6.0)}).errorCode(), 0);
    // 200000 bytes exceed the 16384 a TLS record can carry, so the body spans at least 13 records
    // in both directions.
    ASSERT_EQ(uploadFile(session, "TLS-ENTRY", "image", "TLS-ENTRY_i.l", "6.0", std::string(200000, 'z'))
                  .errorCode(),
              0);
    const auto stamps = directory(session);
    EXPECT_EQ(stamps.data()["items"][0]["isImage"], 1);
    EXPECT_EQ(download(stamps.data()["user_guid"], "TLS-ENTRY_i.l").body, std::string(200000, 'z'));

    // The result converts to false when no HTTP response arrived at all; even a 404 would make it
    // true.
    httplib::Client plain("127.0.0.1", service().port());
    EXPECT_FALSE(plain.Get("/upload/x/y")) << "no plain HTTP on the TLS port";
}

// Completes a TLS handshake with the service offering only the given suites; true when it succeeds.
bool handshakes(int port, int version, const char* suites)
{
    // Minimum and maximum are set to the same version below. SSL_CTX_set_cipher_list does not
    // touch the TLS 1.3 suites, so without that pin a TLS 1.2 case could succeed through a TLS 1.3
    // default.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(context, version);
    SSL_CTX_set_max_proto_version(context, version);
    // OpenSSL sets TLS 1.3 suites through a call of their own. If the library rejects the list,
    // configured is false and the function returns false without connecting.
    const bool configured = version == TLS1_3_VERSION ? SSL_CTX_set_ciphersuites(context, suites) == 1
                                                      : SSL_CTX_set_cipher_list(context, suites) == 1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool done = false;
    if (configured && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        // A client context does not verify the peer by default, so the self-signed certificate is
        // accepted and the outcome rests on version and suite.
        done = SSL_connect(ssl) == 1;
        SSL_free(ssl);
    }
    ::close(fd);
    SSL_CTX_free(context);
    return done;
}

TEST_P(ServiceStartupTest, TlsOffersForwardSecretAeadSuitesOnlyAndAsksForHttpsFromNowOn)
{
    ASSERT_NO_FATAL_FAILURE(startWithTls());
    // DHE-RSA-AES128-GCM-SHA256 has forward secrecy and an AEAD cipher too, yet is expected to
    // fail: the TLS 1.2 suites accepted here all use ECDHE.
    const struct
    {
        int version;
        const char* suites;
        bool accepted;
    } cases[] = {
        {TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256", true},
        {TLS1_3_VERSION, "TLS_CHACHA20_POLY1305_SHA256", true},
        {TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256", true},
        {TLS1_2_VERSION, "ECDHE-RSA-AES256-GCM-SHA384", true},
        {TLS1_2_VERSION, "ECDHE-RSA-CHACHA20-POLY1305", true},
        {TLS1_2_VERSION, "ECDHE-RSA-AES128-SHA", false},    // CBC
        {TLS1_2_VERSION, "ECDHE-RSA-AES256-SHA384", false}, // CBC
        {TLS1_2_VERSION, "AES128-GCM-SHA256", false},       // no forward secrecy
        {TLS1_2_VERSION, "AES256-SHA256", false},
        {TLS1_2_VERSION, "DHE-RSA-AES128-GCM-SHA256", false},
        {TLS1_1_VERSION, "ECDHE-RSA-AES128-SHA", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(handshakes(service().port(), c.version, c.suites), c.accepted) << c.suites;
    }
    const auto reply = client().post(VersionPath, {{"name", "kavira_win"}});
    ASSERT_EQ(reply.errorCode(), 0);
    const auto hsts = reply.headers.find("Strict-Transport-Security");
    ASSERT_NE(hsts, reply.headers.end());
    // rfind with position 0 looks at the start alone, so this is a starts-with test: 0 on a match,
    // npos otherwise.
    EXPECT_EQ(hsts->second.rfind("max-age=", 0), 0u) << hsts->second;
}

TEST_P(ServiceStartupTest, SendsActivationMailBySmtp)
{
    SmtpSink sink;
    stopService();
    startService({"--smtp-url", "smtp://127.0.0.1:" + std::to_string(sink.port()), "--smtp-from",
                  "Kavira <no-reply@example.com>"});
    const std::string email = "smtp@example.com";
    ASSERT_EQ(
        client().post(CreatePath, {{"email", email}, {"password", digestOf("pw")}, {"hit", ""}}).errorCode(),
        0);
    // Read without waiting, so the mail has to be handed over before the reply to the account
    // creation.
    const auto mails = sink.mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].from, "<no-reply@example.com>");
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"<" + email + ">"});
    std::smatch match;
    // match[1] is the six digits. It points into mails[0].data, so mails has to outlive match.
    ASSERT_TRUE(std::regex_search(mails[0].data, match, std::regex("activation code is: ([0-9]{6})")));
    EXPECT_NE(mails[0].data.find("To: " + email + "\r\n"), std::string::npos);
    EXPECT_EQ(outboxCount(), 0u);
    EXPECT_EQ(client().post(ActivePath, {{"email", email}, {"code", match[1].str()}}).errorCode(), 0);
    EXPECT_EQ(service().log().find(match[1].str()), std::string::npos)
        << "the code is logged in outbox mode only";
}

TEST_P(ServiceStartupTest, AccountIsTakenBackWhenItsMailCannotBeSent)
{
    stopService();
    startService({"--smtp-url", "smtp://127.0.0.1:1", "--smtp-from", "no-reply@example.com"});
    const std::string email = "unlucky@example.com";
    const auto created =
        client().post(CreatePath, {{"email", email}, {"password", digestOf("pw")}, {"hit", ""}});
    EXPECT_EQ(created.errorCode(), 2007);
    EXPECT_FALSE(created.errorMessage().empty());
    // The password is the one the account was created with, so 2002 cannot come from a wrong
    // digest; the account is gone.
    EXPECT_EQ(signIn(email, digestOf("pw")).errorCode(), 2002) << "no account was left behind";
}

INSTANTIATE_TEST_SUITE_P(Stores, ServiceStartupTest, AllStores, StoreName());

} // namespace
} // namespace kavira::test
