// The service under hostile traffic, against the real binary: malformed framing, requests built to
// exhaust memory, connections that drip or idle, a stop while they do, and more connections from one
// address than it may hold.
#include "RawConnection.h"
#include "ServiceFixture.h"

#include <atomic>
#include <csignal>
#include <thread>
#include <zlib.h>

namespace kavira::test {
namespace {

using namespace std::chrono_literals;
// Being 64 bits wide, it keeps products such as 96 * MiB in 64-bit arithmetic.
constexpr std::uint64_t MiB = 1024 * 1024;

// The tests write raw bytes through RawConnection, because framing, pace and source address are
// what they vary. The fixture's ordinary client plays the well-behaved user who must still be
// served meanwhile or afterwards.
class ServiceHostileTrafficTest : public ServiceFixture
{
protected:
    // A request whose body is a complete second request: if the service ever read a body it refused
    // as the next request, that second request would be answered.
    static inline const std::string Smuggled =
        "GET /upload/smuggled/x_i.l HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    // Each line in fields must bring its own CRLF, since only the blank line that ends the head is
    // added here. No Content-Length is added either, so a caller decides the framing alone,
    // including a wrong one.
    static std::string post(const std::string& path, const std::string& fields, const std::string& body = "")
    {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n" + body;
    }
};

TEST_P(ServiceHostileTrafficTest, FramingThatCannotBeTrustedIsRefusedAndEndsTheConnection)
{
    const std::string upload = "/v2/api/apps/dataFileUpload";
    const std::string version = "/v2/api/apps/versionInfo";
    // The true size of the second request, so that in the cases with repeated lengths the number
    // is plausible and only the way it is stated is at fault.
    const std::string smuggledLength = std::to_string(Smuggled.size());
    const struct
    {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"two different lengths",
         post(version, "Content-Length: 5\r\nContent-Length: " + smuggledLength + "\r\n", Smuggled), 400},
        {"the same length twice",
         post(version, "Content-Length: " + smuggledLength + "\r\nContent-Length: " + smuggledLength + "\r\n",
              Smuggled),
         400},
        {"a list of lengths",
         post(version, "Content-Length: " + smuggledLength + ", " + smuggledLength + "\r\n", Smuggled), 400},
        {"a length that is no number", post(version, "Content-Length: abc\r\n", Smuggled), 400},
        {"a signed length", post(version, "Content-Length: +" + smuggledLength + "\r\n", Smuggled), 400},
        {"a length together with chunked",
         post(version, "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n" + Smuggled), 400},
        {"a transfer coding other than chunked", post(version, "Transfer-Encoding: gzip\r\n", Smuggled), 501},
        {"chunked twice", post(version, "Transfer-Encoding: chunked, chunked\r\n", "0\r\n\r\n" + Smuggled),
         501},
        {"chunked from HTTP/1.0",
         "POST " + version + " HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + Smuggled, 400},
        {"a chunk size that is no number",
         post(version, "Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n0\r\n\r\n" + Smuggled), 400},
        {"a folded header line", post(version, "X-Note: one\r\n two\r\nContent-Length: 0\r\n", Smuggled),
         400},
        {"line feeds without carriage returns",
         "GET /upload/a/b_i.l HTTP/1.1\nHost: 127.0.0.1\n\n" + Smuggled, 400},
        {"an expectation other than 100-continue",
         post(version, "Expect: 200-ok\r\nContent-Length: 0\r\n", Smuggled), 417},
        {"an unknown content coding",
         post(version, "Content-Encoding: br\r\nContent-Length: 3\r\n", "abc" + Smuggled), 415},
        {"an upload declared over its limit",
         post(upload, "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 1073741824\r\n",
              Smuggled),
         413},
        {"a form declared over its limit", post(version, "Content-Length: 70000\r\n", Smuggled), 413},
        {"a request line over 1 MiB",
         "GET /v2/api/apps/data?items=" + std::string(1100 * 1024, 'A') + " HTTP/1.1\r\n\r\n", 414},
        {"a header line over 8 KiB",
         "GET /upload/a/b_i.l HTTP/1.1\r\nX-Big: " + std::string(9000, 'x') + "\r\n\r\n", 431},
        {"101 header lines",
         [] {
             // The lambda is called on the spot because the table needs one finished string.
             // X-Line-0 to X-Line-100 make 101 short lines of well under 2 KiB in total, so their
             // number and not their size must bring the 431.
             std::string request = "GET /upload/a/b_i.l HTTP/1.1\r\n";
             for (int i = 0; i < 101; ++i) {
                 request += "X-Line-" + std::to_string(i) + ": 1\r\n";
             }
             return request + "\r\n";
         }(),
         431},
    };
    for (const auto& c : cases) {
        // Each case needs its own connection, because a refusal ends the one it came in on.
        RawConnection connection(service().port());
        ASSERT_TRUE(connection.connected()) << c.what;
        connection.send(c.request);
        const auto reply = connection.readReply();
        EXPECT_EQ(reply.status(), c.status) << c.what << ": " << reply.statusLine;
        // Even a request refused for its framing gets the JSON error body that clients know how to
        // read.
        EXPECT_NE(reply.body.find("\"error_code\""), std::string::npos) << c.what << ": " << reply.body;
        EXPECT_NE(reply.head.find("Connection: close"), std::string::npos) << c.what;
        // After the one reply nothing more may arrive. A second reply would mean that Smuggled was
        // taken for a request of its own.
        EXPECT_TRUE(connection.closedWithoutMore()) << c.what << ": the body was read as another request";
    }
    // The log writes the account part of a download path as "*", so this is how the smuggled GET
    // would appear. It catches a request that was handled although its reply never reached the
    // connection.
    EXPECT_EQ(service().log().find("/upload/*/x_i.l"), std::string::npos)
        << "a smuggled request was answered";
    EXPECT_EQ(client().post(VersionPath, {{"name", "kavira_win"}}).errorCode(), 0)
        << "the service still serves";
}

TEST_P(ServiceHostileTrafficTest, ContinueIsSentOnlyForABodyThatWillBeRead)
{
    const std::string version = "/v2/api/apps/versionInfo";
    // Too large for the route: refused at once, no invitation to send a gigabyte.
    RawConnection large(service().port());
    // Only the head is sent, with no body after it, so the service has to decide from the declared
    // length alone.
    large.send(post(version, "Expect: 100-continue\r\nContent-Length: 1073741824\r\n"));
    const auto refused = large.readReply();
    EXPECT_EQ(refused.status(), 413) << refused.statusLine;
    EXPECT_TRUE(large.closedWithoutMore());

    // Acceptable: "100 Continue" first, then the answer to the body, on a connection that stays usable.
    const std::string body = "name=kavira_win";
    RawConnection fitting(service().port());
    // The body is 15 bytes long and is held back on purpose: a client that sends Expect waits for
    // the go-ahead first.
    fitting.send(post(version, "Expect: 100-continue\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: " +
                                   std::to_string(body.size()) + "\r\n"));
    // Reads the interim reply off the connection. Without this step the next readReply would
    // return the 100 instead of the final answer.
    EXPECT_EQ(fitting.readReply().status(), 100);
    fitting.send(body);
    const auto answered = fitting.readReply();
    EXPECT_EQ(answered.status(), 200);
    // Error 1002 inside a 200 reply shows that the body arrived and reached the route, which then
    // refused it for having no signature.
    EXPECT_NE(answered.body.find("\"error_code\":1002"), std::string::npos) << "unsigned: " << answered.body;
    // A 404 for a file nobody holds is an ordinary answer, so it is enough to prove that the
    // connection still takes requests.
    fitting.send("GET /upload/a/b_i.l HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(fitting.readReply().status(), 404) << "kept alive";

    // A chunked body of a fitting size is read whole, and the connection serves the next request.
    RawConnection chunked(service().port());
    // Chunk sizes are hexadecimal: 5 covers "name=", a means 10 and covers "kavira_win", and 0
    // ends the body. Together they give the same 15 bytes as above.
    chunked.send(post(version,
                      "Transfer-Encoding: chunked\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                      "5\r\nname=\r\na\r\nkavira_win\r\n0\r\n\r\n"));
    EXPECT_EQ(chunked.readReply().status(), 200);
    // If any byte of the chunked body were left unread, it would be taken for the start of this
    // request and spoil it.
    chunked.send("GET /upload/a/b_i.l HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(chunked.readReply().status(), 404);
}

// Compresses a run of the character '0' (not NUL bytes) into one gzip stream without ever holding
// the whole input. Input goes in as whole pieces of 1 MiB, so a length between two multiples is
// rounded down: 1.5 MiB yields 1 MiB.
std::string gzipOf(std::uint64_t zeros)
{
    z_stream stream{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
    // own. The zeroed stream selects zlib's default allocator.
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::string piece(MiB, '0');
    std::string out;
    char buffer[64 * 1024];
    // The <= gives one extra round without input, which finishes the stream. For 96 MiB, rounds 0
    // to 95 feed a piece each and round 96 only flushes.
    for (std::uint64_t done = 0; done <= zeros; done += piece.size()) {
        const bool last = done + piece.size() > zeros;
        // zlib declares its input pointer without const but does not write through it, so the cast
        // leaves piece unchanged.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = last ? 0 : static_cast<uInt>(piece.size());
        // A completely filled buffer means more output may be waiting, so deflate is called again
        // until it leaves some room. Stopping earlier would lose compressed bytes.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

TEST_P(ServiceHostileTrafficTest, OneHostileRequestGrowsTheServiceByLessThanTwiceItsLimit)
{
    // The limits that apply: the body of a record upload, and the head of any request.
    const std::uint64_t recordBodyLimit = 32 * MiB;
    const std::uint64_t headLimit = MiB + 64 * 1024;
    const std::string items = "/v2/api/apps/dataItemUpload";
    // Decodes to three times the body limit, while its Content-Length is only the small compressed
    // size. The excess can therefore be noticed only during decoding.
    const std::string bomb = gzipOf(96 * MiB);
    std::string chunked;
    // Hexadecimal 100000 is 1,048,576, exactly 1 MiB. The 96 chunks announce no total and no
    // closing 0 chunk follows, so the refusal must come before the body ends.
    const std::string chunk = "100000\r\n" + std::string(MiB, 'a') + "\r\n";
    for (int i = 0; i < 96; ++i) {
        chunked += chunk;
    }
    std::string manyLines = "GET /v2/api/apps/dataBase HTTP/1.1\r\n";
    // Each line has 8 bytes, so the lines make 1,600,000 bytes, above the head limit of 1,114,112.
    // Storing them one by one would cost far more than their text, which is what this case probes.
    for (int i = 0; i < 200000; ++i) {
        manyLines += "X-A: b\r\n";
    }
    const struct
    {
        const char* what;
        std::string request;
        std::uint64_t limit;
    } cases[] = {
        {"a gzip body of 96 MiB decoded",
         post(
             items,
             "Content-Type: application/x-www-form-urlencoded\r\nContent-Encoding: gzip\r\nContent-Length: " +
                 std::to_string(bomb.size()) + "\r\n",
             bomb),
         recordBodyLimit},
        {"a chunked body of 96 MiB",
         post(items, "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n",
              chunked),
         recordBodyLimit},
        {"a header line of 16 MiB",
         "GET /v2/api/apps/dataBase HTTP/1.1\r\nX-Filler: " + std::string(16 * MiB, 'a') + "\r\n\r\n",
         headLimit},
        {"a request line of 16 MiB",
         "GET /v2/api/apps/dataBase?x=" + std::string(16 * MiB, 'a') + " HTTP/1.1\r\n\r\n", headLimit},
        {"200,000 header lines", manyLines + "\r\n", headLimit},
    };
    for (const auto& c : cases) {
        // Without the reset, the peak of an earlier case would count against this one.
        service().resetPeakMemory();
        const std::uint64_t before = service().residentBytes();
        RawConnection connection(service().port());
        // Sending needs its own thread: the service may answer and stop reading while megabytes
        // are still queued, and a send that blocks on full buffers would keep this thread from
        // reading the reply.
        std::thread sender([&] { connection.send(c.request); });
        const auto reply = connection.readReply(60s);
        sender.join();
        const std::uint64_t peak = service().peakResidentBytes();
        // The values are unsigned, so a peak below the starting figure would otherwise wrap round
        // to a huge growth.
        const std::uint64_t growth = peak > before ? peak - before : 0;
        EXPECT_GE(reply.status(), 400) << c.what << ": " << reply.statusLine;
        // Allocator bookkeeping and the I/O buffers of one connection fit well within 8 MiB.
        EXPECT_LT(growth, 2 * c.limit + 8 * MiB) << c.what << ": grew by " << growth / MiB << " MiB";
    }
}

// Connections that send one header line every second, from ten addresses of their own.
class Drippers
{
public:
    // The given head must lack its final blank line, so that every further line keeps it
    // incomplete. The thread starts only after all connections exist, and the list does not change
    // after that.
    Drippers(int port, int count, const std::string& head)
    {
        for (int i = 0; i < count; ++i) {
            m_connections.push_back(
                std::make_unique<RawConnection>(port, "127.0.0." + std::to_string(2 + i % 10)));
            m_connections.back()->send(head);
        }
        m_thread = std::thread([this] {
            for (int line = 0; !m_stop; ++line) {
                for (auto& connection : m_connections) {
                    if (!connection->closedByService()) {
                        connection->send("X-Drip-" + std::to_string(line) + ": 1\r\n");
                    }
                }
                // The one-second pause is cut into ten parts so that the destructor waits about
                // 100 ms for the thread and not a full second.
                for (int i = 0; i < 10 && !m_stop; ++i) {
                    std::this_thread::sleep_for(100ms);
                }
            }
        });
    }
    ~Drippers()
    {
        // The flag must be set before the join, or the loop would never end. The join must come
        // before the members are destroyed, because the thread uses the connections and a thread
        // still joinable at destruction ends the program.
        m_stop = true;
        m_thread.join();
    }

    std::size_t closedByService() const
    {
        std::size_t closed = 0;
        for (const auto& connection : m_connections) {
            closed += connection->closedByService();
        }
        return closed;
    }

private:
    std::vector<std::unique_ptr<RawConnection>> m_connections;
    // Atomic because the destructor sets it in one thread while the dripping thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_P(ServiceHostileTrafficTest, DrippingConnectionsNeitherStarveOthersNorStayOpen)
{
    const auto started = std::chrono::steady_clock::now();
    Drippers drippers(service().port(), 500, "POST /v2/api/apps/versionInfo HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Long enough for the connections to be accepted and to drip, yet well below the 10 s allowed
    // for a head, so none should be closed yet.
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(drippers.closedByService(), 0u) << "all 500 connections were taken";

    // A normal client is served at once; 5 s is a generous bound (one thread per connection never got
    // to it at all).
    const auto asked = std::chrono::steady_clock::now();
    const auto reply = client().post(VersionPath, {{"name", "kavira_win"}});
    EXPECT_EQ(reply.errorCode(), 0) << reply.status;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);

    // Heads must be complete within 10 s of their first byte, however steadily they drip.
    while (drippers.closedByService() < 500 && std::chrono::steady_clock::now() - started < 30s) {
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(drippers.closedByService(), 500u);
}

TEST_P(ServiceHostileTrafficTest, ABodyBelowTheMinimumRateIsCut)
{
    // The upload announces a large body and sends a byte a second.
    RawConnection slow(service().port());
    // The head is complete, so the time limit for heads does not apply. At a byte a second the
    // body would take more than 27 hours, so a close within 30 s must come from the rate check.
    slow.send(post("/v2/api/apps/dataFileUpload",
                   "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 100000\r\n", "--b\r\n"));
    const auto started = std::chrono::steady_clock::now();
    while (!slow.closedByService() && std::chrono::steady_clock::now() - started < 30s) {
        slow.send("x");
        std::this_thread::sleep_for(1s);
    }
    EXPECT_TRUE(slow.closedByService());
    EXPECT_EQ(client().post(VersionPath, {{"name", "kavira_win"}}).errorCode(), 0);
}

TEST_P(ServiceHostileTrafficTest, SigtermEndsTheServiceWithinFiveSecondsWhileClientsDrip)
{
    // Together with slowBody this leaves both kinds of unfinished request open at the stop: heads
    // that never end and a body that has barely begun.
    Drippers drippers(service().port(), 64, "POST /v2/api/apps/versionInfo HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    RawConnection slowBody(service().port());
    slowBody.send(post("/v2/api/apps/dataFileUpload",
                       "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 100000\r\n",
                       "--b\r\n"));
    // Gives the service time to take the connections first. A signal sent sooner might find
    // nothing to wait for.
    std::this_thread::sleep_for(1500ms);
    service().signal(SIGTERM);
    const auto exit = service().waitExit(5s);
    ASSERT_TRUE(exit.has_value()) << "still running 5 s after SIGTERM";
    // Exit code 0 means an orderly end, not merely that the process is gone.
    EXPECT_EQ(*exit, 0);
}

TEST_P(ServiceHostileTrafficTest, AnAddressHoldsNoMoreConnectionsThanItsShare)
{
    stopService();
    startService({"--max-connections-per-address", "4"});
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConnection>(service().port(), "127.0.0.5"));
        held.back()->send("GET /upload/a/b_i.l HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Reading each reply proves that the connection was accepted and counted before the next
        // one opens. All four stay open afterwards and use up the share.
        ASSERT_EQ(held.back()->readReply().status(), 404) << "connection " << i + 1 << " is served";
    }
    RawConnection fifth(service().port(), "127.0.0.5");
    // The fifth connection sends nothing: the refusal must come on connecting, without waiting for
    // a request.
    const auto refused = fifth.readReply();
    EXPECT_EQ(refused.status(), 503) << refused.statusLine;
    EXPECT_NE(refused.body.find("\"error_code\":9003"), std::string::npos) << refused.body;
    EXPECT_TRUE(fifth.closedWithoutMore());

    EXPECT_EQ(client().post(VersionPath, {{"name", "kavira_win"}}).errorCode(), 0)
        << "other addresses are served";

    held.pop_back(); // closes one: its share is free again
    // The service learns of the close only when it next handles that socket, so the share is not
    // free at the same instant.
    std::this_thread::sleep_for(300ms);
    RawConnection again(service().port(), "127.0.0.5");
    again.send("GET /upload/a/b_i.l HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(again.readReply().status(), 404);
}

INSTANTIATE_TEST_SUITE_P(Stores, ServiceHostileTrafficTest, AllStores, StoreName());

} // namespace
} // namespace kavira::test
