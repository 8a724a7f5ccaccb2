// Every failure code from a real exchange, with its localised message and exactly one
// NetworkFailed event each.
#include "ClientFixture.h"
#include "server/Connectivity.h"
#include "server/NetworkShutdown.h"
#include "shell/LocaleKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace kavira {
namespace {

using test::ClientFixture;
using test::ScriptedReply;

// Provokes transport failures one at a time and checks that the result handed to the caller and
// the event sent to listeners agree. A test first prepares the fault, by scripting the server's
// reply, replacing the connectivity check or pointing the configuration at another port, and then
// sends one exchange and compares code and message. The codes tell how far the exchange came, from
// -1 for nothing sent to -5 for a reply that arrived but cannot be read. The last two tests
// release the network managers and check that later exchanges still work.
class NoConnection : public Connectivity
{
public:
    // Says so for every address, although the loopback server is reachable, so the transport has
    // to stop on this answer alone.
    bool reportsNoConnection(const QUrl&) override { return true; }
};

class TransportFailures : public ClientFixture
{
protected:
    // Every signed failure test sends this same request, so differences in the result come from
    // the prepared fault. The parameters travel in the query.
    TransportResult signedGet()
    {
        const RequestParams params{{QStringLiteral("email"), QStringLiteral("a@example.com")}};
        return test::await(ApiTransport::sendSigned(QStringLiteral("v2/api/apps/dataBase"), params));
    }
    // Expects exactly one event since the list was last cleared, so a test that provokes two
    // failures must clear failures->events in between. On failure the result's body carries the
    // localised message as text, the same text as in the event.
    void expectFailure(const TransportResult& result, int code, const QString& message)
    {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.code, code);
        EXPECT_EQ(result.body.toString(), message);
        const auto& events = failures->received();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events.front().code, code);
        EXPECT_EQ(events.front().message, message);
    }
};

TEST_F(TransportFailures, NoConnectionSendsNothing)
{
    ApiClient::instance().setConnectivity(std::make_shared<NoConnection>());
    expectFailure(signedGet(), -1, translate(LocaleKey::NetworkError));
    // Shows that the check comes before the request and not after a failed attempt.
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(TransportFailures, SilentServerTimesOutWithoutReply)
{
    // Shortened so that the test waits a fraction of a second. The limit is on silence, and the
    // server here never answers.
    ApiClient::instance().setInactivityTimeout(std::chrono::milliseconds(300));
    ScriptedReply hang;
    hang.kind = ScriptedReply::Kind::Hang;
    server->script(hang);
    expectFailure(signedGet(), -3, translate(LocaleKey::ResponseNull));
    // One request only: a timeout is not followed by a second attempt.
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(TransportFailures, ReplyThatStallsTimesOutWithReply)
{
    ApiClient::instance().setInactivityTimeout(std::chrono::milliseconds(300));
    // Leading spaces are legal JSON, so these 4002 bytes would parse if they arrived whole; only
    // the stall makes the exchange fail. As part of the reply has arrived, the code is -2, not the
    // -3 of a silent server.
    ScriptedReply stall = ScriptedReply::json(std::string(4000, ' ') + "{}");
    stall.kind = ScriptedReply::Kind::StallBody;
    server->script(stall);
    expectFailure(signedGet(), -2, translate(LocaleKey::NetworkTimeout));
}

TEST_F(TransportFailures, ConnectionClosedWithoutReply)
{
    QTcpServer closing;
    ASSERT_TRUE(closing.listen(QHostAddress::LocalHost));
    // Waits for the first bytes of the request before aborting, so the connection has been made
    // and used. Closing it then counts as no reply (-3), unlike a refused connection (-7).
    QObject::connect(&closing, &QTcpServer::newConnection, [&closing] {
        QTcpSocket* socket = closing.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->abort(); });
    });
    // listen() was given no port, so the system chose one; the configuration must be replaced
    // after that, when serverPort() is known.
    ServiceConfig::install(
        ServiceConfig::fromValues(QStringLiteral("http://127.0.0.1:%1/").arg(closing.serverPort()), kSecret));
    expectFailure(signedGet(), -3, translate(LocaleKey::ResponseNull));
}

TEST_F(TransportFailures, ServerErrorStatusWhateverTheBody)
{
    // The body alone would mean success (error_code 0); the status 500 decides, and the message is
    // the localised one.
    server->script(ScriptedReply::json(R"({"error_code":0,"data":{}})", 500));
    expectFailure(signedGet(), -4, translate(LocaleKey::ResponseError));
}

TEST_F(TransportFailures, RedirectToPlainHttpIsNotFollowed)
{
    ScriptedReply redirect = ScriptedReply::json("{}", 302);
    // Points back at the same server over plain http, so a followed redirect would show up as a
    // second request there.
    redirect.headers.emplace("Location", server->baseUrl().toStdString() + "elsewhere");
    server->script(redirect);
    expectFailure(signedGet(), -4, translate(LocaleKey::RedirectRefused));
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(TransportFailures, UnreadableReplyBodies)
{
    // Declared JSON that is not JSON.
    server->script(ScriptedReply::json("{\"error_code\":0,"));
    expectFailure(signedGet(), -5, translate(LocaleKey::ReplyUnreadable));
    // expectFailure wants exactly one event, and the first half of this test has already left one.
    failures->events.clear();

    // Headers arrived, then the body was cut off.
    ScriptedReply cut = ScriptedReply::json(std::string(4000, ' ') + "{}");
    // The headers had arrived before the break, so this counts as an unreadable reply (-5), not as
    // a missing one (-3).
    cut.kind = ScriptedReply::Kind::CutOffBody;
    server->script(cut);
    expectFailure(signedGet(), -5, translate(LocaleKey::ReplyUnreadable));
}

TEST_F(TransportFailures, RefusedConnectionKeepsItsOwnMessage)
{
    const quint16 port = test::unusedPort();
    // Port 0 would mean that no unused port was found, and the test could not tell a refusal from
    // an invalid address.
    ASSERT_NE(port, 0);
    ServiceConfig::install(
        ServiceConfig::fromValues(QStringLiteral("http://127.0.0.1:%1/").arg(port), kSecret));
    const TransportResult result = signedGet();
    // Compared with a literal because this message is the system's own and does not come from the
    // locale texts.
    expectFailure(result, -7, QStringLiteral("Connection refused"));
}

// The programs release the network managers before the application object goes; an exchange after
// that (a test program's next test, a late request) must get a new manager, not the deleted one.
TEST_F(TransportFailures, AnExchangeAfterTheManagersWereReleasedMakesANewOne)
{
    server->script(ScriptedReply::json("{\"error_code\":0}"));
    EXPECT_TRUE(signedGet().ok);
    releaseNetworkManagers();
    // The managers are children of the application object, so an empty search shows that they are
    // really gone before the second exchange starts.
    EXPECT_TRUE(QCoreApplication::instance()->findChildren<QNetworkAccessManager*>().isEmpty());

    server->script(ScriptedReply::json("{\"error_code\":0}"));
    EXPECT_TRUE(signedGet().ok);
    EXPECT_EQ(server->requests().size(), 2u);
    EXPECT_TRUE(failures->received().empty());
}

// The libcurl downloads run on a thread of their own, which the release stops: a download still in
// flight then ends as failed, its partial file deleted, and the next download starts a new thread.
TEST_F(TransportFailures, ADownloadInFlightWhenTheNetworkIsReleasedEndsAndTheNextOneWorks)
{
    if (!DownloadClient::hasCurl()) {
        GTEST_SKIP() << "this build downloads through Qt only";
    }
    DownloadClient::instance().setBackend(DownloadClient::Backend::Curl);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("f_i.l"));
    const QUrl url(server->baseUrl() + QStringLiteral("upload/u1/f_i.l"));
    // Large enough that part of the body reaches the partial file before the server stalls.
    ScriptedReply stalled = ScriptedReply::json(std::string(100000, 'x'));
    stalled.contentType = "application/octet-stream";
    stalled.kind = ScriptedReply::Kind::StallBody;
    server->script(stalled);

    // The parameters live in the coroutine's frame (a capturing lambda's closure would be gone), and
    // so does the result, should the test stop early.
    const auto result = std::make_shared<std::optional<TransportResult>>();
    const auto download = [](QUrl from, QString to,
                             std::shared_ptr<std::optional<TransportResult>> into) -> QCoro::Task<void> {
        *into = co_await ApiTransport::downloadFile(from, to);
    };
    auto downloading = download(url, target, result);
    // Releasing before any byte is on disk would not test a transfer in flight. The body goes to
    // the target's name plus ".download" first.
    ASSERT_TRUE(test::processEventsUntil([&] {
        return QFileInfo(target + QStringLiteral(".download")).size() > 0;
    })) << "the stalled body never reached its file";
    releaseNetworkManagers();
    // The result is filled only when the coroutine resumes, which needs the event loop to keep
    // turning.
    ASSERT_TRUE(test::processEventsUntil([&] { return result->has_value(); }));
    EXPECT_FALSE((*result)->ok);
    // Neither the target nor its ".download" file may remain, so the whole directory is checked.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << "a partial file was left behind";
    server->release();

    ScriptedReply file = ScriptedReply::json("whole");
    file.contentType = "application/octet-stream";
    server->script(file);
    // The interrupted download may have left an event; the check at the end is about the second
    // download alone.
    failures->events.clear();
    const TransportResult next = test::await(ApiTransport::downloadFile(url, target));
    EXPECT_TRUE(next.ok);
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("whole"));
    EXPECT_TRUE(failures->received().empty());
}

} // namespace
} // namespace kavira
