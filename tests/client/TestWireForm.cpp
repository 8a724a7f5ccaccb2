// The exact wire form of every request kind, checked on the receiving side: method, path, query
// encoding, form parts and their order, headers, SIGN and "ts". Expected digests are computed
// here with Qt's own MD5/SHA-256 (the code under test uses OpenSSL), over the values sorted here.
#include "ClientFixture.h"
#include "server/AccountRequests.h"
#include "server/DeviceIdentity.h"
#include "server/LocalFileError.h"
#include "server/UpdatePrompt.h"
#include "server/VersionCheck.h"
#include "server/VersionInfo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <map>
#include <sys/utsname.h>
#include <unistd.h>

namespace kavira {
namespace {

using test::ClientFixture;
using test::RecordedRequest;
using test::ScriptedReply;

// Compares what the client sent, as the scripted server recorded it, with values computed
// independently in this file. A test awaits a client call, takes the recorded request and checks
// its raw query or form parts, so encoding and order are seen before anything decodes them. The
// helpers then turn those parts into plain values, from which the expected SIGN is built; "ts" is
// read from the request itself and checked against the time around the call. Other tests check how
// replies become results, update dialogs, stored version information and files on disk.
std::string md5(const std::string& text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// Hashes the UTF-8 bytes, so "ä" counts as two bytes; any other encoding would give another digest
// for such passwords.
std::string sha256(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().toStdString();
}

// SIGN as the service recomputes it: values ordered by key, then the secret.
std::string expectedSign(const std::map<std::string, std::string>& params)
{
    // Only values are joined, never the keys: {"ts": "17", "email": "a@b"} gives "a@b17", because
    // "email" sorts before "ts". The order in which a test lists the parameters therefore does not
    // matter.
    std::string joined;
    for (const auto& [key, value] : params) { // std::map orders by key
        joined += value;
    }
    return md5(joined + ClientFixture::kSecret.toStdString());
}

// Plus signs are replaced first. In the other order "%2B" would become "+" and then wrongly a
// space; this way "Alice%2B1+x" turns into "Alice%2B1 x" and then "Alice+1 x".
std::string decodeFormValue(std::string text)
{
    std::replace(text.begin(), text.end(), '+', ' ');
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(text)).toStdString();
}

// Keeps the pairs in the order sent and the values still encoded, as both are part of what is
// checked.
std::vector<std::pair<std::string, std::string>> queryPairs(const std::string& rawQuery)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const QByteArray& pair : QByteArray::fromStdString(rawQuery).split('&')) {
        // Cuts at the first "=", so a later one stays in the value.
        const qsizetype equals = pair.indexOf('=');
        pairs.emplace_back(pair.left(equals).toStdString(), pair.mid(equals + 1).toStdString());
    }
    return pairs;
}

// Loses the order of the parts, and of two parts with the same name the last one wins; the order
// is checked separately through partNames().
std::map<std::string, std::string> formValues(const RecordedRequest& request)
{
    std::map<std::string, std::string> values;
    for (const auto& part : request.parts) {
        values[part.name] = part.content;
    }
    return values;
}

// The line break is trimmed off. An unreadable file gives an empty string, which a caller has to
// rule out if the comparison is to prove anything.
std::string machineId()
{
    QFile file(QStringLiteral("/etc/machine-id"));
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toStdString() : std::string();
}

// Accepts whole seconds in plain decimal digits, without a leading zero. Both bounds are
// inclusive, because a call often starts and ends within the same second.
void expectTsWithin(const std::string& ts, std::time_t before, std::time_t after)
{
    // Must be an ASSERT: front() and stoll() below need at least one character.
    ASSERT_FALSE(ts.empty());
    EXPECT_EQ(ts.find_first_not_of("0123456789"), std::string::npos) << ts;
    EXPECT_NE(ts.front(), '0');
    const long long seconds = std::stoll(ts);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
}

// Adds nothing to the fixture; the name of its own keeps these tests together as one suite.
class WireForm : public ClientFixture
{
};

TEST_F(WireForm, SignInIsAGetWithEverythingFormEncodedInTheQuery)
{
    // Holds a plus sign, a space and an "@", which are each written differently in the query. The
    // "ä" in the password shows which bytes are hashed.
    const QString user = QStringLiteral("Alice+1 x@Example.com");
    const QString password = QStringLiteral("pässword 1");
    const std::time_t before = std::time(nullptr);
    const TransportResult result = test::await(AccountRequests::sendSignIn(user, password));
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(result.ok);
    // A signed request that succeeds reports the HTTP status as its code, whereas a download
    // reports 0.
    EXPECT_EQ(result.code, 200);
    EXPECT_TRUE(result.body.isObject());

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests.front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/v2/api/apps/userLogin");
    EXPECT_TRUE(request.parts.empty());

    const auto pairs = queryPairs(request.rawQuery);
    // The fifth pair is read by index next, so the count has to be certain.
    ASSERT_EQ(pairs.size(), 5u);
    // Cannot be known in advance, so it is taken from the request, checked against the clock and
    // then used in the expected query and SIGN.
    const std::string ts = pairs[4].second;
    expectTsWithin(ts, before, after);
    const std::string digest = sha256(password);
    // If the id were empty here and in the client, the comparison below would pass without showing
    // that it is sent.
    ASSERT_FALSE(machineId().empty());
    // "@" and a literal "+" percent-encoded, the space as "+", the caller's order with "ts" last.
    EXPECT_EQ(request.rawQuery, "email=Alice%2B1+x%40Example.com&password=" + digest +
                                    "&device_id=" + machineId() + "&name=kavira_win&ts=" + ts);

    EXPECT_EQ(request.header("Content-Type"), "application/json;charset:utf-8;");
    // SIGN is taken over the decoded address, not its encoded form. The value comes from the wire,
    // and the last check ties it back to what the caller passed.
    EXPECT_EQ(request.header("SIGN"), expectedSign({{"email", decodeFormValue(pairs[0].second)},
                                                    {"password", digest},
                                                    {"device_id", machineId()},
                                                    {"name", "kavira_win"},
                                                    {"ts", ts}}));
    EXPECT_EQ(decodeFormValue(pairs[0].second), user.toStdString());
}

TEST_F(WireForm, CreateAccountAndActivationAreFormPostsWithPartsInOrder)
{
    // The double space, the plus sign and the "@" would show any trimming or encoding; the second
    // round covers a missing hint.
    for (const QString& hint : {QStringLiteral("my  cat Tom+1 @home"), QString()}) {
        const std::time_t before = std::time(nullptr);
        ASSERT_TRUE(test::await(AccountRequests::sendCreateAccount(QStringLiteral("bob@example.com"),
                                                                   QStringLiteral("secret"), hint))
                        .ok);
        const RecordedRequest request = server->requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/v2/api/apps/userCreate");
        EXPECT_TRUE(request.rawQuery.empty());
        // rfind with position 0 only tests the beginning, as the boundary after it varies between
        // requests.
        EXPECT_EQ(request.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u)
            << request.header("Content-Type");
        EXPECT_EQ(request.partNames(), (std::vector<std::string>{"email", "password", "hit", "ts"}));
        // The hint travels unchanged, an empty one as an empty part that still enters the digest.
        auto values = formValues(request);
        // Form parts are not percent-encoded, so unlike the query the value is compared without
        // decoding.
        EXPECT_EQ(values["hit"], hint.toStdString());
        EXPECT_EQ(values["password"], sha256(QStringLiteral("secret")));
        expectTsWithin(values["ts"], before, std::time(nullptr));
        EXPECT_EQ(request.header("SIGN"), expectedSign(values));
    }

    ASSERT_TRUE(test::await(AccountRequests::sendActivation(QStringLiteral("bob@example.com"),
                                                            QStringLiteral(" 0123 ")))
                    .ok);
    const RecordedRequest activation = server->requests().back();
    EXPECT_EQ(activation.method, "POST");
    EXPECT_EQ(activation.path, "/v2/api/apps/userActive");
    EXPECT_EQ(activation.partNames(), (std::vector<std::string>{"email", "code", "ts"}));
    // Neither the surrounding spaces nor the leading zero may be lost: the code is sent as typed
    // text, not as a number.
    EXPECT_EQ(activation.part("code")->content, " 0123 ");
    EXPECT_EQ(activation.header("SIGN"), expectedSign(formValues(activation)));
}

class RecordingPrompt : public UpdatePrompt
{
public:
    // Keeps the arguments of each call, so a test can check both whether a dialog was wanted and
    // what it would have offered.
    void showUpdateDialog(const std::optional<QUrl>& upgradeUrl, bool mayDecline) override
    {
        shown.push_back({upgradeUrl, mayDecline});
    }
    // First the address to open, empty if there is none to offer, then whether the user may
    // decline.
    std::vector<std::pair<std::optional<QUrl>, bool>> shown;
};

TEST_F(WireForm, VersionCheckReportsThisMachine)
{
    server->script(ScriptedReply::json(
        R"({"error_code":0,"data":{"version":"1.10","upgrade_url":"https://get.example.com/","force":1}})"));
    RecordingPrompt prompt;
    test::await(VersionCheck::checkForUpdate(prompt));

    const RecordedRequest request = server->requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v2/api/apps/versionInfo");
    // The order sent differs from the order signed: expectedSign sorts the same keys as device,
    // device_id, device_type, device_version, name, ts.
    EXPECT_EQ(request.partNames(), (std::vector<std::string>{"name", "device_id", "device", "device_type",
                                                             "device_version", "ts"}));
    auto values = formValues(request);
    // One byte less than the buffer is offered to gethostname, so the last byte stays zero and a
    // long name that is cut off still ends properly.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    utsname system{};
    ::uname(&system);
    EXPECT_EQ(values["name"], "kavira_win");
    EXPECT_EQ(values["device_id"], machineId());
    EXPECT_EQ(values["device"], std::string(host));
    EXPECT_EQ(values["device_version"], std::string(system.release));
    // Only checked for being there, as no expected value is worked out here.
    EXPECT_FALSE(values["device_type"].empty());
    EXPECT_EQ(request.header("SIGN"), expectedSign(values));

    // 1.10 > 1.0 as numbers; force 1 leaves no way to decline.
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].first, QUrl(QStringLiteral("https://get.example.com/")));
    EXPECT_FALSE(prompt.shown[0].second);
    ASSERT_NE(AppState::instance().versionInfo(), nullptr);
    EXPECT_EQ(AppState::instance().versionInfo()->version, QStringLiteral("1.10"));
}

TEST_F(WireForm, VersionCheckDecisions)
{
    // Each case is a reply with its expected effect, seen from a client at version 1.0. 1.1 brings
    // a dialog; 1.0, 0.9 and 1.0.1 do not. A reply refused by error code is still stored, while
    // one whose version is a number instead of text, or one with status 500, leaves nothing
    // behind, even though that last one offers version 9.
    const struct
    {
        const char* body;
        int status;
        // Whether the user is asked about an update.
        bool dialog;
        // Whether AppState holds version information afterwards, which does not depend on a dialog
        // being shown.
        bool stored;
    } cases[] = {
        {R"({"error_code":0,"data":{"version":"1.0","help_url":"https://help.example.com"}})", 200, false,
         true},
        {R"({"error_code":0,"data":{"version":"1.1","upgrade_url":"file:///etc/passwd"}})", 200, true, true},
        {R"({"error_code":0,"data":{"version":"0.9"}})", 200, false, true},
        {R"({"error_code":0,"data":{"version":"1.0.1"}})", 200, false, true},
        {R"({"error_code":9,"error_message":"refused"})", 200, false, true},
        {R"({"error_code":0,"data":{"version":2}})", 200, false, false},
        {R"({"error_code":0,"data":{"version":"9"}})", 500, false, false},
    };
    for (const auto& c : cases) {
        // Without this, information stored by an earlier case would still be there and hide that a
        // later one stored nothing.
        AppState::instance().setVersionInfo(nullptr);
        server->script(ScriptedReply::json(c.body, c.status));
        RecordingPrompt prompt;
        test::await(VersionCheck::checkForUpdate(prompt));
        // The body is printed on failure because all cases share this line.
        EXPECT_EQ(prompt.shown.size(), c.dialog ? 1u : 0u) << c.body;
        EXPECT_EQ(AppState::instance().versionInfo() != nullptr, c.stored) << c.body;
        if (c.dialog) {
            // A server address that is not http(s) is never handed to the browser.
            EXPECT_FALSE(prompt.shown[0].first.has_value());
            // The reply carries no "force", so the dialog may be declined; the dialog itself still
            // appears although its address was dropped.
            EXPECT_TRUE(prompt.shown[0].second);
        }
    }
}

TEST_F(WireForm, SameParametersWithinOneSecondGiveTheSameTsAndSign)
{
    // Microseconds, that is 1700000000.1 seconds. Adding 850'000 gives .95, still the same second;
    // adding 100'000 more gives 1700000001.05. Because .95 still yields 1700000000, the fraction
    // is cut off and not rounded.
    qint64 now = 1'700'000'000'100'000;
    // Captures the variable by reference, so each later change is seen by the next request. The
    // variable is local, so the clock may be asked only while this test body runs.
    ApiTransport::setClock([&now] { return now; });
    const RequestParams params{{QStringLiteral("email"), QStringLiteral("a@example.com")}};
    ASSERT_TRUE(test::await(ApiTransport::sendSigned(QStringLiteral("v2/api/apps/dataBase"), params)).ok);
    now += 850'000;
    ASSERT_TRUE(test::await(ApiTransport::sendSigned(QStringLiteral("v2/api/apps/dataBase"), params)).ok);
    now += 100'000;
    ASSERT_TRUE(test::await(ApiTransport::sendSigned(QStringLiteral("v2/api/apps/dataBase"), params)).ok);

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].rawQuery, "email=a%40example.com&ts=1700000000");
    EXPECT_EQ(requests[1].rawQuery, requests[0].rawQuery);
    EXPECT_EQ(requests[1].header("SIGN"), requests[0].header("SIGN"));
    EXPECT_EQ(requests[2].rawQuery, "email=a%40example.com&ts=1700000001");
    // The parameters are unchanged, so the new "ts" alone accounts for the different digest.
    EXPECT_NE(requests[2].header("SIGN"), requests[0].header("SIGN"));
}

TEST_F(WireForm, PostFileAndDownloadFileAreUnsigned)
{
    QTemporaryDir dir;
    const QString upload = dir.filePath(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E_i.l"));
    // The length is passed explicitly because the first byte is zero, and a plain C string would
    // end there. Zero and non-ASCII bytes show that the file is sent as raw data.
    const QByteArray bytes("\x00\x01binary\xff ciphertext", 20);
    {
        // The inner block closes the file, and so writes out its buffer, before it is uploaded.
        QFile file(upload);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // "type" has no value at all; it is still expected on the wire, as an empty part in its usual
    // place.
    const RequestParams fields{{QStringLiteral("email"), QStringLiteral("a@example.com")},
                               {QStringLiteral("token"), QStringLiteral("t")},
                               {QStringLiteral("type"), std::nullopt}};
    const QUrl uploadUrl(server->baseUrl() + QStringLiteral("v2/api/apps/dataFileUpload"));
    // A file that cannot be read is a local error, thrown before anything is sent.
    test::expectThrows<LocalFileError>(ApiTransport::postFile(uploadUrl, fields, QStringLiteral("file"),
                                                              dir.filePath(QStringLiteral("missing"))));
    EXPECT_TRUE(server->requests().empty());
    const TransportResult posted =
        test::await(ApiTransport::postFile(uploadUrl, fields, QStringLiteral("file"), upload));
    EXPECT_TRUE(posted.ok);

    const RecordedRequest post = server->requests().back();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/v2/api/apps/dataFileUpload");
    EXPECT_EQ(post.partNames(), (std::vector<std::string>{"email", "token", "type", "file"}));
    EXPECT_EQ(post.part("type")->content, "");
    // Only the file name is sent, without the local directory it was read from.
    EXPECT_EQ(post.part("file")->filename, "0F8FAD5B-D9CB-469F-A165-70867728950E_i.l");
    EXPECT_EQ(post.part("file")->contentType, "application/octet-stream");
    EXPECT_EQ(post.part("file")->content, bytes.toStdString());
    EXPECT_FALSE(post.hasHeader("SIGN"));
    // A request without SIGN carries no "ts" either, as the timestamp belongs to the signed form.
    EXPECT_EQ(post.part("ts"), nullptr);

    ScriptedReply file;
    file.contentType = "application/octet-stream";
    file.body = std::string("\x10\x20 downloaded", 12);
    const QString target = dir.filePath(QStringLiteral("target.l"));
    // A proxy named by the environment is not taken: the download goes to the service itself.
    const QByteArray proxyBefore = qgetenv("http_proxy");
    // If a download followed this setting it would never reach the scripted server, and the checks
    // on the recorded request would fail. Both spellings are set because programs differ in which
    // one they read.
    qputenv("http_proxy", "http://127.0.0.1:9/");
    qputenv("HTTP_PROXY", "http://127.0.0.1:9/");
    for (const auto& [backendName, backend] : test::downloadBackends()) {
        SCOPED_TRACE(backendName);
        DownloadClient::instance().setBackend(backend);
        // Removed in each round, so that the content found afterwards was written by the backend
        // under test.
        QFile::remove(target);
        // The event counts below, 1 and then 2, are per backend.
        failures->events.clear();
        server->script(file);
        const TransportResult downloaded = test::await(
            ApiTransport::downloadFile(QUrl(server->baseUrl() + QStringLiteral("upload/u1/f_a.l")), target));
        EXPECT_TRUE(downloaded.ok);
        // Success of a download is reported as code 0 with a body of 1, not as the HTTP status.
        EXPECT_EQ(downloaded.code, 0);
        EXPECT_EQ(downloaded.body.toInt(), 1);
        const RecordedRequest get = server->requests().back();
        EXPECT_EQ(get.method, "GET");
        EXPECT_EQ(get.path, "/upload/u1/f_a.l");
        EXPECT_TRUE(get.rawQuery.empty());
        EXPECT_FALSE(get.hasHeader("SIGN"));
        QFile written(target);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll().toStdString(), file.body);
        // Closed so that the same object can be opened again below; QFile refuses to open a file
        // that is already open.
        written.close();

        // A failed download leaves the existing file as it was.
        server->script(ScriptedReply::json("missing", 404));
        const TransportResult missing = test::await(
            ApiTransport::downloadFile(QUrl(server->baseUrl() + QStringLiteral("upload/u1/x")), target));
        EXPECT_EQ(missing.code, -4);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll().toStdString(), file.body);
        written.close();
        // Just the 404: the successful download before it reported nothing.
        EXPECT_EQ(failures->received().size(), 1u);

        // Nothing listening: the system's words, as for every other request (code -7).
        const TransportResult refused = test::await(ApiTransport::downloadFile(
            QUrl(QStringLiteral("http://127.0.0.1:%1/upload/u1/x").arg(test::unusedPort())),
            dir.filePath(QStringLiteral("other.l"))));
        EXPECT_EQ(refused.code, -7);
        EXPECT_EQ(refused.body.toString(), QStringLiteral("Connection refused"));
        // The partial file is named after the target plus ".download"; nothing may remain of it
        // when the connection was refused.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("other.l.download"))));
        EXPECT_EQ(failures->received().size(), 2u);
    }
    // A null value means that the variable was not set before, which is different from set but
    // empty, so it is removed again and not set to an empty string.
    if (proxyBefore.isNull()) {
        qunsetenv("http_proxy");
    } else {
        qputenv("http_proxy", proxyBefore);
    }
    qunsetenv("HTTP_PROXY");
}

TEST_F(WireForm, ReplyWithoutJsonTypeIsOkText)
{
    // The declared type decides how a body is read. As this is not declared as JSON, it is passed
    // on as text and counts as success; a body declared as JSON that does not parse would be a
    // failure.
    ScriptedReply html;
    html.contentType = "text/html; charset=utf-8";
    html.body = "<html>maintenance</html>";
    server->script(html);
    const TransportResult result =
        test::await(ApiTransport::sendSigned(QStringLiteral("v2/api/apps/versionInfo"), {}, true));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.code, 200);
    EXPECT_EQ(result.body.toString(), QStringLiteral("<html>maintenance</html>"));
    EXPECT_TRUE(failures->received().empty());
}

} // namespace
} // namespace kavira
