// Replies of a broken or hostile server, byte for byte from a raw socket: each ends the exchange
// with a clear failure (one NetworkFailed), within the deadline and the size cap, and a download
// leaves the file it would have replaced as it was.
#include "ClientFixture.h"
#include "HostileServer.h"
#include "OpenFileWatch.h"
#include "server/DownloadClient.h"
#include "shell/LocaleKeys.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace kavira {
namespace {

using namespace std::chrono_literals;
using test::HostileReply;
using test::HostileServer;
using test::OpenFileWatch;

constexpr qint64 kMiB = 1024 * 1024;
// Short for the tests, yet long enough for an honest exchange on a busy machine.
constexpr std::chrono::milliseconds kShortDeadline{2000};
// Past the cap a client that gives up lets through at most what the socket buffers of loopback
// and Qt's read-ahead hold (a few MiB, and on a busy machine the tail of the previous case's writes
// counted with the next: 20 MiB was seen); one that never gives up meets the server's guard of
// 512 MiB, far above this bound.
constexpr qint64 kInFlight = 64 * kMiB;

const QByteArray kJson = "application/json; charset=utf-8";
const QByteArray kBinary = "application/octet-stream";

class HostileReplies : public test::ClientFixture
{
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        ServiceConfig::install(ServiceConfig::fromValues(hostile.baseUrl(), kSecret));
    }
    void TearDown() override
    {
        DownloadClient::instance().resetLimits();
        ClientFixture::TearDown();
    }

    TransportResult signedGet()
    {
        const RequestParams params{{QStringLiteral("email"), QStringLiteral("a@example.com")}};
        return test::await(ApiTransport::sendSigned(QStringLiteral("v2/api/apps/dataBase"), params));
    }
    void expectFailure(const TransportResult& result, int code, const QString& message)
    {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.code, code);
        EXPECT_EQ(result.body.toString().toStdString(), message.toStdString());
        const auto& events = failures->received();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events.front().code, code);
        EXPECT_EQ(events.front().message.toStdString(), message.toStdString());
    }

    HostileServer hostile;
};

struct Case
{
    const char* name;
    HostileReply reply;
    int code;
    const char* key;
};

TEST_F(HostileReplies, JsonRequestsFailClearlyWithinTheirBounds)
{
    // 64 MiB of spaces (valid JSON around "{}") that travel as about 64 KiB.
    const QByteArray bomb = QByteArray(64 * kMiB, ' ') + "{}";
    QByteArray oversize = R"({"error_code":0,"data":{"items":[)";
    while (oversize.size() < 2 * kMiB) {
        oversize += R"({"GUID":"0F8FAD5B-D9CB-469F-A165-70867728950E","lastUpdate":1712345678.25},)";
    }
    oversize += R"({}]}})";
    const QByteArray envelope = R"({"error_code":0,"error_message":"","data":{"user_guid":"x"}})";
    const Case cases[] = {
        {"endless", HostileReply::endless(kJson), -5, LocaleKey::ReplyUnreadable},
        {"a byte every 50 ms", HostileReply::trickling(kJson, 50ms), -2, LocaleKey::NetworkTimeout},
        {"cut off", HostileReply::withLength(kJson, 1000000, QByteArray(40000, ' ')), -5,
         LocaleKey::ReplyUnreadable},
        {"shorter than it announces", HostileReply::withLength(kJson, envelope.size() + 100, envelope), -5,
         LocaleKey::ReplyUnreadable},
        {"longer than it announces", HostileReply::withLength(kJson, envelope.size() - 10, envelope), -5,
         LocaleKey::ReplyUnreadable},
        {"gzip bomb", HostileReply::gzipped(kJson, bomb), -5, LocaleKey::ReplyUnreadable},
        // Too little for Qt's own check on compressed bodies (it starts at 10 MiB): the cap counts
        // the decoded bytes.
        {"compressed, longer than the cap once decoded", HostileReply::gzipped(kJson, oversize), -5,
         LocaleKey::ReplyUnreadable},
        {"longer than the cap", HostileReply::plain(kJson, oversize), -5, LocaleKey::ReplyUnreadable},
        {"redirect to http", HostileReply::redirect(hostile.baseUrl().toLatin1() + "elsewhere"), -4,
         LocaleKey::RedirectRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApiClient::instance().setMaxReplyBytes(1 * kMiB);
        ApiClient::instance().setDeadline(kShortDeadline);
        const qint64 sentBefore = hostile.hostileBytesSent();
        hostile.answer("/", c.reply);
        failures->events.clear();
        expectFailure(signedGet(), c.code, translate(c.key));
        EXPECT_LT(hostile.hostileBytesSent() - sentBefore, 1 * kMiB + kInFlight);
    }
    // Qt may send an idempotent GET once more when the connection closed before a reply was read.
    EXPECT_GE(hostile.hostilePaths().size(), std::size(cases));
}

TEST_F(HostileReplies, CompressedRepliesAreReadWhole)
{
    // The announced length of a compressed body is the compressed one; the decoded body is longer
    // and still whole.
    QByteArray envelope = R"({"error_code":0,"error_message":"","data":{"note":")";
    envelope += QByteArray(100000, 'a') + R"("}})";
    hostile.answer("/", HostileReply::gzipped(kJson, envelope));
    const TransportResult result = signedGet();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.code, 200);
    EXPECT_EQ(result.body.toObject().value("data").toObject().value("note").toString().size(), 100000);
    EXPECT_TRUE(failures->received().empty());
}

TEST_F(HostileReplies, QtsOwnCheckOnACompressedBombReadsAsAnUnreadableReply)
{
    // Under the client's own cap this would be a JSON object with a lot of white space; Qt's check
    // on how far a compressed body expands ends the exchange first, and reads as unreadable too.
    ASSERT_GT(ApiClient::kMaxReplyBytes, 32 * kMiB);
    hostile.answer("/", HostileReply::gzipped(kJson, QByteArray(32 * kMiB, ' ') + "{}"));
    expectFailure(signedGet(), -5, translate(LocaleKey::ReplyUnreadable));
}

TEST_F(HostileReplies, DownloadsFailClearlyAndKeepTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E_i.l"));
    const QByteArray old = "the old attachment, kept";
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    // Shared with the probe: the server's thread may still run a reply's last probe after this test
    // body has ended.
    const auto watch = std::make_shared<OpenFileWatch>(dir.path());
    hostile.setProbe([watch] { watch->sample(); });

    HostileReply notFound = HostileReply::plain("text/html", "<html>no such file</html>");
    notFound.status = "404 Not Found";
    // A length above the cap: refused from the head or at the cap, never written past it.
    const HostileReply announcedTooLong =
        HostileReply::withLength(kBinary, DownloadClient::kMaxDownloadBytes + 1,
                                 QByteArray(DownloadClient::kMaxDownloadBytes + 1, 'o'));
    const Case cases[] = {
        {"endless", HostileReply::endless(kBinary), -5, LocaleKey::ReplyUnreadable},
        {"a byte every 50 ms", HostileReply::trickling(kBinary, 50ms), -2, LocaleKey::NetworkTimeout},
        {"cut off", HostileReply::withLength(kBinary, 1000000, QByteArray(40000, 'c')), -5,
         LocaleKey::ReplyUnreadable},
        // Whole by its chunks, short of the length it announces.
        {"chunks short of the announced length",
         HostileReply::chunkedWithLength(kBinary, 1000000, QByteArray(40000, 'c')), -5,
         LocaleKey::ReplyUnreadable},
        {"announces more than the cap", announcedTooLong, -5, LocaleKey::ReplyUnreadable},
        {"redirect to http", HostileReply::redirect(hostile.baseUrl().toLatin1() + "elsewhere"), -4,
         LocaleKey::RedirectRefused},
        {"relative redirect", HostileReply::redirect("/elsewhere"), -4, LocaleKey::RedirectRefused},
        {"not found", notFound, -4, LocaleKey::ResponseError},
    };

    for (const auto& [backendName, backend] : test::downloadBackends()) {
        DownloadClient::instance().setBackend(backend);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(backendName) + ": " + c.name);
            // The real cap: the endless body must stop at it, on disk as well.
            DownloadClient::instance().setDeadline(kShortDeadline);
            const qint64 sentBefore = hostile.hostileBytesSent();
            hostile.answer("/", c.reply);
            failures->events.clear();
            const TransportResult result = test::await(ApiTransport::downloadFile(
                QUrl(hostile.baseUrl() + QStringLiteral("upload/u1/f_i.l")), target));
            expectFailure(result, c.code, translate(c.key));
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), old);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(target).fileName()})
                << "a temporary file was left behind";
            EXPECT_LT(hostile.hostileBytesSent() - sentBefore, DownloadClient::kMaxDownloadBytes + kInFlight);
        }
    }
    EXPECT_GT(watch->hits(), 0) << "the body was never written to a file while it arrived";
    EXPECT_LE(watch->largest(), DownloadClient::kMaxDownloadBytes);
}

TEST_F(HostileReplies, ADownloadThatStopsMovingEndsAtTheInactivityTimeOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("file_i.l"));
    // The head and a first byte, then nothing for far longer than the inactivity time-out, and well
    // within the deadline.
    hostile.answer("/", HostileReply::trickling(kBinary, 4s));
    for (const auto& [backendName, backend] : test::downloadBackends()) {
        SCOPED_TRACE(backendName);
        DownloadClient::instance().setBackend(backend);
        DownloadClient::instance().setInactivityTimeout(300ms);
        DownloadClient::instance().setDeadline(60s);
        failures->events.clear();
        QElapsedTimer clock;
        clock.start();
        const TransportResult result = test::await(
            ApiTransport::downloadFile(QUrl(hostile.baseUrl() + QStringLiteral("upload/u1/f")), target));
        expectFailure(result, -2, translate(LocaleKey::NetworkTimeout));
        EXPECT_LT(clock.elapsed(), 3500) << "the download waited for the next byte";
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }
}

// A caller checks how a file ends from what the download hands over, without reading it back: the
// length and the last bytes must be the file's own however the body was cut into pieces on the way.
TEST_F(HostileReplies, ADownloadHandsOverTheLengthAndTheLastBytesOfTheFileItWrote)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("file_i.l"));
    QByteArray large(100 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>((i * 7919) % 251);
    }
    // The head and two bytes, then the rest one byte at a time (every piece shorter than what is kept).
    const QByteArray trickled = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";
    HostileReply byteByByte;
    byteByByte.headers = {{"Content-Type", kBinary}, {"Content-Length", QByteArray::number(trickled.size())}};
    byteByByte.body = trickled.left(2);
    byteByByte.then = HostileReply::Then::Trickle;
    byteByByte.more = trickled.mid(2);
    byteByByte.interval = 1ms;
    const struct
    {
        const char* name;
        HostileReply reply;
        QByteArray expected;
    } cases[] = {
        {"empty", HostileReply::plain(kBinary, {}), {}},
        {"shorter than the bytes kept", HostileReply::plain(kBinary, "tiny"), "tiny"},
        {"in pieces of one byte", byteByByte, trickled},
        {"larger than one read", HostileReply::plain(kBinary, large), large},
    };
    for (const auto& [backendName, backend] : test::downloadBackends()) {
        DownloadClient::instance().setBackend(backend);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(backendName) + ": " + c.name);
            hostile.answer("/", c.reply);
            DownloadClient::BodyEnd end{-1, "stale"};
            const TransportResult result = test::await(
                ApiTransport::downloadFile(QUrl(hostile.baseUrl() + QStringLiteral("upload/u1/f")), target,
                                           DownloadClient::OldFile::KeepUntilWhole, &end));
            ASSERT_TRUE(result.ok);
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.expected);
            EXPECT_EQ(end.size, c.expected.size());
            EXPECT_EQ(end.lastBytes, c.expected.right(DownloadClient::BodyEnd::kLastBytes));
        }
    }
}

TEST_F(HostileReplies, ADownloadOfExactlyTheCapArrives)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("file_i.l"));
    const QByteArray largest(DownloadClient::kMaxDownloadBytes, 'z');
    hostile.answer("/", HostileReply::plain(kBinary, largest));
    for (const auto& [backendName, backend] : test::downloadBackends()) {
        SCOPED_TRACE(backendName);
        DownloadClient::instance().setBackend(backend);
        QFile::remove(target);
        const TransportResult result = test::await(
            ApiTransport::downloadFile(QUrl(hostile.baseUrl() + QStringLiteral("upload/u1/f")), target));
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.code, 0);
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), largest);
        EXPECT_TRUE(failures->received().empty());
    }
}

} // namespace
} // namespace kavira
