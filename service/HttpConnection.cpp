/*
 * Runs a client connection from the accepted socket to its close, as one coroutine that reads
 * requests, answers them and goes round again while the connection is kept alive. start() picks
 * the plain or TLS stream and hands it to serve(), which checks the head, streams the body into
 * the route's collector, runs the handler on the workers and sends the reply through respond().
 * Requests turned down on the way go through refuse(), which answers, drains and closes. The read
 * buffer lives across requests, so bytes that arrive behind one request begin the next. m_stage
 * tells stop() whether a pending read may be cancelled, so it has to be set before the wait it
 * describes.
 */
#include "HttpConnection.h"

#include "GzipInflater.h"
#include "HeaderGuard.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "HttpServer.h"
#include "RequestFraming.h"
#include "Routes.h"
#include "ServiceLog.h"
#include "UrlEncoding.h"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <unistd.h>

namespace kavira::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {
constexpr std::size_t ReadPiece = 64 * 1024;
constexpr std::size_t BodyPiece = 64 * 1024;
constexpr std::size_t FilePiece = 64 * 1024;
// The whole drain after a refusal lasts at most LingerTime, and a client that sends nothing for
// LingerIdle ends it earlier.
constexpr auto LingerTime = std::chrono::seconds(5);
constexpr auto LingerIdle = std::chrono::seconds(2);
constexpr auto TlsShutdownTime = std::chrono::seconds(1);
// A known-length body waits this long for memory, asking again every BudgetPoll, so up to about
// 3000 tries before the request gets a 503.
constexpr auto BudgetWait = std::chrono::seconds(60);
constexpr auto BudgetPoll = std::chrono::milliseconds(20);

// Makes co_await return the error code as part of a tuple instead of throwing, so timeouts,
// cancels and disconnects are handled as ordinary results where they occur.
constexpr auto awaitTuple = asio::as_tuple(asio::use_awaitable);

// A flat_buffer keeps its bytes in one contiguous block, so a single view covers them. The view is
// valid until the buffer is next changed; take a new one after each read.
std::string_view view(const beast::flat_buffer& buffer)
{
    const auto data = buffer.data();
    return std::string_view(static_cast<const char*>(data.data()), data.size());
}

// Accept-Encoding names gzip (or x-gzip) without refusing it by "q=0".
bool acceptsGzip(std::string_view header)
{
    // Goes through the comma-separated items: for "br, gzip;q=0.5" the second item gives the
    // coding "gzip" once the parameters and blanks are cut off, and the result is true. An empty
    // header gives false.
    std::size_t start = 0;
    while (start < header.size()) {
        auto end = header.find(',', start);
        if (end == std::string_view::npos) {
            end = header.size();
        }
        const std::string_view item = header.substr(start, end - start);
        start = end + 1;
        std::string_view coding = item.substr(0, item.find(';'));
        while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) {
            coding.remove_prefix(1);
        }
        while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) {
            coding.remove_suffix(1);
        }
        // "gzip;q=0" is a refusal, while "gzip;q=0.5" contains "q=0" too but merely states a low
        // preference, hence the second search for "q=0.".
        const bool refused =
            item.find("q=0") != std::string_view::npos && item.find("q=0.") == std::string_view::npos;
        if ((coding == "gzip" || coding == "x-gzip") && !refused) {
            return true;
        }
    }
    return false;
}

// Called with a verdict that refuses the head; a malformed one takes the default branch.
int statusOf(HeaderGuard::Verdict verdict)
{
    switch (verdict) {
    case HeaderGuard::Verdict::RequestLineTooLong:
        return 414;
    case HeaderGuard::Verdict::HeaderTooLarge:
        return 431;
    default:
        return 400;
    }
}

// Any stream type other than the plain tcp_stream counts as TLS and gets the handshake and the TLS
// shutdown; a further plain stream type would have to be added here.
template <class Stream> constexpr bool isTls()
{
    return !std::is_same_v<Stream, beast::tcp_stream>;
}
} // namespace

HttpConnection::HttpConnection(HttpServer& server, asio::ip::tcp::socket socket, std::string address)
    : m_server(server), m_address(std::move(address)), m_tcp(std::move(socket))
{
    // The TLS stream holds a reference to m_tcp, so m_tcp must be declared before m_tls: it is
    // then built first and destroyed last. Deadlines and cancels set on m_tcp thereby reach the
    // TLS traffic as well.
    if (m_server.tls()) {
        m_tls.emplace(m_tcp, *m_server.tls());
    }
}

// Runs when the last shared pointer is gone, be it the coroutine's or that of a posted stop. The
// server is used here, so it must outlive its connections.
HttpConnection::~HttpConnection()
{
    m_server.forget(this, m_address);
}

beast::tcp_stream& HttpConnection::tcp()
{
    return m_tcp;
}

void HttpConnection::start()
{
    // The coroutine owns the connection through self until it ends. shared_from_this() needs an
    // existing shared pointer, so start() cannot be called from the constructor.
    auto self = shared_from_this();
    auto run = [self]() -> asio::awaitable<void> {
        try {
            if (self->m_tls) {
                co_await self->serve(*self->m_tls);
            } else {
                co_await self->serve(self->m_tcp);
            }
        } catch (const std::exception& e) {
            // An exception from a handler or a body check arrives here too, passed on by
            // onWorkers(). No reply is sent for it; the error is logged and the socket closed.
            ServiceLog::error(std::string("connection ended by an error: ") + e.what());
        }
        beast::error_code ignored;
        self->m_tcp.socket().close(ignored);
    };
    asio::co_spawn(m_tcp.get_executor(), std::move(run), asio::detached);
}

void HttpConnection::stop()
{
    // Posted to the socket's executor, so the caller's thread never touches the socket itself;
    // self keeps the connection alive until the posted function has run.
    asio::post(m_tcp.get_executor(), [self = shared_from_this()] {
        const Stage stage = self->m_stage;
        // The read that waits for bytes ends now. Bytes that have arrived are still read: those in the
        // socket (a read is never cancelled while they wait there) and those already taken from it for
        // a read whose completion is on its way (a cancel no longer touches it). So a request that
        // arrived before the stop is served.
        if ((stage == Stage::Idle || stage == Stage::Handshake || stage == Stage::Head) &&
            !self->bytesWaiting()) {
            self->m_tcp.cancel();
        }
    });
}

bool HttpConnection::bytesWaiting()
{
    // If the query fails, available() returns 0, so a broken or closed socket counts as having
    // nothing to read.
    beast::error_code ignored;
    return m_tcp.socket().available(ignored) > 0;
}

void HttpConnection::forceClose()
{
    // Closing makes pending reads and writes fail, and the coroutine leaves through its usual
    // error paths. A handler already running on a worker is not interrupted; its connection ends
    // once the result is back.
    asio::post(m_tcp.get_executor(), [self = shared_from_this()] { self->m_tcp.close(); });
}

void HttpConnection::transferDeadline(std::uint64_t bytes, Clock::time_point since)
{
    const auto& limits = m_server.limits();
    // Multiplying before dividing keeps fractions of a second: at a minimum of 1000 bytes a
    // second, 500 bytes allow 500 ms on top of the grace. The deadline is absolute, counted from
    // since, and replaces the one set before.
    const auto allowed = std::chrono::milliseconds(bytes * 1000 / limits.minBytesPerSecond);
    m_tcp.expires_at(since + limits.transferGrace + allowed);
}

asio::awaitable<bool> HttpConnection::reserve(BodyBudget::Lease& lease, std::uint64_t bytes)
{
    // The first try avoids a timer when there is room. After that the coroutine sleeps between
    // tries, which leaves the I/O thread free for other connections, and it gives up early when
    // the server stops.
    if (lease.grow(bytes)) {
        co_return true;
    }
    asio::steady_timer timer(m_tcp.get_executor());
    const auto until = Clock::now() + BudgetWait;
    while (Clock::now() < until && !m_server.stopping()) {
        timer.expires_after(BudgetPoll);
        co_await timer.async_wait(awaitTuple);
        if (lease.grow(bytes)) {
            co_return true;
        }
    }
    co_return false;
}

// Suspends the coroutine while work runs on a worker thread and resumes it with the response. Work
// may refer to locals of the calling coroutine, since their frame stays in place until the
// completion has been posted back.
asio::awaitable<HttpResponse> HttpConnection::onWorkers(std::function<HttpResponse()> work)
{
    auto initiate = [&workers = m_server.workers(), work = std::move(work)](auto handler) mutable {
        workers.post([work = std::move(work), handler = std::move(handler)]() mutable {
            std::exception_ptr error;
            HttpResponse response;
            try {
                response = work();
            } catch (...) {
                // Must not escape into the worker thread; it is carried back and thrown again at
                // the co_await.
                error = std::current_exception();
            }
            // Taken before the post, because the handler is moved away in that same call. Posting
            // to its executor resumes the coroutine there and not on the worker.
            const auto executor = asio::get_associated_executor(handler);
            asio::post(executor,
                       [handler = std::move(handler), error, response = std::move(response)]() mutable {
                           std::move(handler)(error, std::move(response));
                       });
        });
    };
    auto task = asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, HttpResponse)>(
        std::move(initiate), asio::use_awaitable);
    co_return co_await std::move(task);
}

template <class Stream> asio::awaitable<void> HttpConnection::serve(Stream& stream)
{
    const HttpServer::Limits& limits = m_server.limits();
    const Routes& routes = m_server.routes();
    const HeaderGuard::Limits headLimits;
    const std::size_t maxHead = HeaderGuard::maxHeadBytes(headLimits);

    if constexpr (isTls<Stream>()) {
        m_stage = Stage::Handshake;
        m_tcp.expires_after(limits.headTimeout);
        auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, awaitTuple);
        if (error) {
            co_await close(stream);
            co_return;
        }
    }

    // Holds the largest head plus two reads, so that body bytes or a next request behind the head
    // fit too: 1,114,180 + 131,072 = 1,245,252 bytes with the default head limits.
    beast::flat_buffer buffer(maxHead + 2 * ReadPiece);
    HeaderGuard guard(headLimits);
    std::vector<char> piece(BodyPiece);
    bool first = true;

    // Reads what the client sent next into the buffer (under the deadline set before); false when the
    // connection ended, timed out or was closed by a stop.
    auto readMore = [&]() -> asio::awaitable<bool> {
        // prepare() throws when asked for more than the buffer's maximum size, so the read is cut
        // to the room left; a full buffer ends the connection like a failed read.
        const std::size_t room = std::min(ReadPiece, buffer.max_size() - buffer.size());
        if (room == 0) {
            co_return false;
        }
        auto [error, count] = co_await stream.async_read_some(buffer.prepare(room), awaitTuple);
        if (error) {
            co_return false;
        }
        buffer.commit(count);
        co_return true;
    };

    for (;;) {
        m_stage = Stage::Idle;
        // Once the server stops, only a request that has arrived is served.
        if (m_server.stopping() && buffer.size() == 0 && !bytesWaiting()) {
            break;
        }
        if (buffer.size() == 0) {
            // A new connection is expected to send its request at once; one kept alive may rest
            // for the idle time between requests.
            m_tcp.expires_after(first ? limits.headTimeout : limits.idleTimeout);
            if (!co_await readMore()) {
                break;
            }
        }
        first = false;

        // The head, watched while it arrives.
        const auto started = Clock::now();
        m_stage = Stage::Head;
        // Set once per head and not renewed by the reads below, so slow bytes do not extend it.
        m_tcp.expires_at(started + limits.headTimeout);
        HttpRequest request;
        request.clientAddress = m_address;
        guard.reset();
        // Bytes left over from the previous read are judged first; with a whole head among them,
        // no read is needed.
        HeaderGuard::Verdict verdict = guard.feed(view(buffer));
        while (verdict == HeaderGuard::Verdict::NeedMore) {
            const std::size_t before = buffer.size();
            if ((m_server.stopping() && !bytesWaiting()) || !co_await readMore()) {
                co_await close(stream);
                co_return;
            }
            // The guard counts the bytes it is fed, so it gets just the new ones; feeding the
            // start again would count it twice.
            verdict = guard.feed(view(buffer).substr(before));
        }
        if (verdict != HeaderGuard::Verdict::Complete) {
            co_await refuse(stream, request, statusOf(verdict), started);
            co_return;
        }
        http::request_parser<http::buffer_body> parser;
        // The same bound the guard keeps, so the parser does not turn down a head for its size
        // after the guard has let it through.
        parser.header_limit(static_cast<std::uint32_t>(maxHead));
        parser.body_limit(boost::none); // the route's limit is checked here, per request
        // Stops the parser behind the head, so that the framing and size checks below come before
        // any body byte is parsed.
        parser.eager(false);
        beast::error_code parseError;
        buffer.consume(parser.put(buffer.data(), parseError));
        if (parseError || !parser.is_header_done()) {
            co_await refuse(stream, request, 400, started);
            co_return;
        }
        const auto& header = parser.get();
        request.method = std::string(header.method_string());
        const std::string_view target = header.target();
        const auto question = target.find('?');
        // The path is decoded for route matching while the query stays as sent: "/a%20b?x=1" gives
        // the path "/a b" and the query "x=1".
        request.path = UrlEncoding::decode(target.substr(0, question), false);
        request.query =
            question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
        request.contentType = std::string(header[http::field::content_type]);
        request.sign = std::string(header["SIGN"]);
        request.acceptsGzip = acceptsGzip(header[http::field::accept_encoding]);
        const bool headOnly = header.method() == http::verb::head;

        const RequestFraming framing = RequestFraming::inspect(header.base());
        if (framing.refused()) {
            co_await refuse(stream, request, framing.status(), started);
            co_return;
        }
        // 0 stands both for no body and for a body of unknown length, such as a chunked one.
        request.contentLength = framing.body() == RequestFraming::Body::Length ? framing.length() : 0;
        // HEAD uses the GET route; respond() later leaves the body out but still states its
        // length. Without a route, the small limit applies and the body is read and dropped, so
        // the connection can go on.
        const Routes::Route* route = routes.match(headOnly ? "GET" : request.method, request.path);
        const std::uint64_t limit = route ? route->bodyLimit : Routes::SmallBodyLimit;
        if (framing.body() == RequestFraming::Body::Length && framing.length() > limit) {
            co_await refuse(stream, request, 413, started, route);
            co_return;
        }

        // The body, decoded into the route's collector at no less than the minimum rate. A body kept in
        // memory counts against the budget until its handler is done; one of known length waits for
        // room as a whole before any of it is read (so waiting requests hold nothing), others must find
        // room as they grow.
        m_stage = Stage::Body;
        std::optional<BodyBudget::Lease> lease;
        if (route && route->body == Routes::BodyKind::Form && !parser.is_done()) {
            lease.emplace(m_server.bodyBudget());
            if (framing.body() == RequestFraming::Body::Length &&
                !co_await reserve(*lease, framing.length())) {
                co_await refuse(stream, request, 503, started, route);
                co_return;
            }
        }
        const auto bodyStarted = Clock::now();
        // Sent after the size check and the reservation, because it invites the client to send the
        // body.
        if (framing.expectsContinue() && framing.body() != RequestFraming::Body::None) {
            static const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
            m_tcp.expires_after(limits.transferGrace);
            auto [error, count] = co_await asio::async_write(stream, asio::buffer(goOn), awaitTuple);
            if (error) {
                co_await close(stream);
                co_return;
            }
        }
        if (route && !parser.is_done()) {
            request.body = routes.bodyFor(*route, request);
        }
        std::unique_ptr<GzipInflater> inflater;
        if (framing.coding() != RequestFraming::Coding::Identity) {
            inflater = std::make_unique<GzipInflater>(framing.coding() == RequestFraming::Coding::Gzip);
        }
        std::uint64_t received = 0;
        std::uint64_t decoded = 0;
        int failure = 0; // the HTTP status that ends the request early
        // Takes decoded bytes. Limit and budget are checked before the write, so refused data does
        // not reach the collector. A compressed body of 1000 bytes has reserved 1000; when 4000
        // have been decoded, the lease must have grown by 3000. This cannot wait for room as
        // reserve() does, so a full budget means 503 at once.
        const auto deliver = [&](std::string_view data) -> bool {
            decoded += data.size();
            if (decoded > limit) {
                failure = 413;
                return false;
            }
            if (lease && decoded > lease->held() && !lease->grow(decoded - lease->held())) {
                failure = 503;
                return false;
            }
            if (request.body) {
                request.body->write(data);
            }
            return true;
        };
        // From here one put() may run through several elements, such as a chunk header and the
        // data after it.
        parser.eager(true);
        while (!parser.is_done() && failure == 0) {
            bool needMore = buffer.size() == 0;
            if (!needMore) {
                auto& body = parser.get().body();
                body.data = piece.data();
                body.size = piece.size();
                // The parser writes body data into piece and lowers body.size to the space left:
                // 60,000 left of 65,536 means 5,536 bytes produced. need_buffer just asks for
                // fresh space, which the next round gives.
                const std::size_t used = parser.put(buffer.data(), parseError);
                buffer.consume(used);
                const std::size_t produced = piece.size() - body.size;
                if (parseError == http::error::need_more) {
                    needMore = true;
                } else if (parseError && parseError != http::error::need_buffer) {
                    failure = 400;
                    break;
                }
                parseError = {};
                // A round that neither used nor produced anything must read, or the loop would
                // spin on the same bytes.
                needMore = needMore || (used == 0 && produced == 0);
                if (produced > 0) {
                    received += produced;
                    const std::string_view data(piece.data(), produced);
                    // The limit holds for the bytes as sent and, in deliver, for the decoded ones.
                    if (received > limit) {
                        failure = 413;
                    } else if (inflater) {
                        // Refused needs no branch here, since deliver has already set failure.
                        const auto result = inflater->write(data, deliver);
                        if (result == GzipInflater::Result::Corrupt) {
                            failure = 400;
                        }
                    } else {
                        deliver(data);
                    }
                }
                // The loop waits for the check, so nothing is written to the collector while a
                // worker looks at it.
                if (failure == 0 && request.body && request.body->wantsCheck()) {
                    RequestBody* body = request.body.get();
                    m_stage = Stage::Handling;
                    co_await onWorkers([&routes, route, &request, body] {
                        routes.check(*route, request, *body);
                        return HttpResponse();
                    });
                    m_stage = Stage::Body;
                }
            }
            if (needMore && failure == 0 && !parser.is_done()) {
                // Counted from the start of the body, so the deadline moves on as data arrives and
                // bounds the average rate, not the gap between two reads.
                transferDeadline(received, bodyStarted);
                if (!co_await readMore()) {
                    co_await close(stream);
                    co_return;
                }
            }
        }
        // An empty body is accepted even when a coding was named, hence the test for received.
        if (failure == 0 && inflater && !inflater->finished() && received > 0) {
            failure = 400; // the compressed body ends early
        }
        if (failure != 0) {
            co_await refuse(stream, request, failure, started, route);
            co_return;
        }
        if (request.body) {
            request.body->finish();
        }

        // The handler, on the worker threads.
        m_stage = Stage::Handling;
        HttpResponse response =
            co_await onWorkers([&routes, route, &request] { return routes.handle(route, request); });
        // The body is freed before its lease, so the budget is not given back while the memory is
        // still in use, and neither is held while a slow client takes the reply.
        request.body.reset();
        lease.reset();

        const bool keepAlive = parser.keep_alive() && !m_server.stopping();
        // HTTP/1.0 closes by default, so keeping the connection has to be announced; in HTTP/1.1
        // it goes without saying.
        const bool http10KeepAlive = keepAlive && header.version() < 11;
        // Logged before the reply goes out (the time is the request's until then), so that whoever
        // got the reply finds its line in the log.
        ServiceLog::access(request.method, Routes::loggedPath(request.path), response.status,
                           std::chrono::duration<double, std::milli>(Clock::now() - started).count(),
                           response.coding());
        const bool written =
            co_await respond(stream, request, response, keepAlive, http10KeepAlive, headOnly);
        // After a partial write the client still expects the rest of the stated length, so no
        // other reply may follow on this connection.
        if (!written || !keepAlive) {
            break;
        }
    }
    co_await close(stream);
}

// Closes the stream before it returns, so the caller has to end serve() afterwards. The method is
// still empty when the head itself was refused, and is then logged as "-".
template <class Stream>
asio::awaitable<void> HttpConnection::refuse(Stream& stream, const HttpRequest& request, int status,
                                             Clock::time_point started, const Routes::Route* route)
{
    HttpResponse response = m_server.routes().errorReply(status, route);
    // Logged before the reply goes out, as every reply is.
    ServiceLog::access(request.method.empty() ? "-" : request.method, Routes::loggedPath(request.path),
                       response.status,
                       std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    const bool written = co_await respond(stream, request, response, false, false, false);
    if (written) {
        co_await linger(stream);
    }
    co_await close(stream);
}

// Returns true when the whole reply went out. Head and response must stay alive until the writes
// complete, because the buffers refer to them without copying.
template <class Stream>
asio::awaitable<bool> HttpConnection::respond(Stream& stream, const HttpRequest&, HttpResponse& response,
                                              bool keepAlive, bool http10KeepAlive, bool headOnly)
{
    m_stage = Stage::Writing;
    const std::uint64_t size = response.bodySize();
    std::string head;
    head.reserve(256);
    head += "HTTP/1.1 ";
    head += std::to_string(response.status);
    head += ' ';
    head += http::obsolete_reason(static_cast<http::status>(response.status));
    head += "\r\n";
    if (!response.contentType.empty()) {
        head += "Content-Type: " + response.contentType + "\r\n";
    }
    head += "Content-Length: " + std::to_string(size) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
    }
    if constexpr (isTls<Stream>()) {
        // Browsers and other HTTP clients that remember it use only https for this host from now on.
        head += "Strict-Transport-Security: max-age=31536000\r\n";
    }
    if (!keepAlive) {
        head += "Connection: close\r\n";
    } else if (http10KeepAlive) {
        head += "Connection: keep-alive\r\n";
    }
    head += "\r\n";

    const auto started = Clock::now();
    // A file reply sends its head alone first and then the file in pieces; a body in memory goes
    // out together with the head in one write.
    if (headOnly || size == 0 || response.file) {
        transferDeadline(head.size(), started);
        auto [error, count] = co_await asio::async_write(stream, asio::buffer(head), awaitTuple);
        if (error) {
            co_return false;
        }
    } else {
        transferDeadline(head.size() + size, started);
        const std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(*response.body)};
        auto [error, count] = co_await asio::async_write(stream, buffers, awaitTuple);
        co_return !error;
    }
    if (headOnly || !response.file) {
        co_return true;
    }
    std::vector<char> chunk(FilePiece);
    std::uint64_t offset = 0;
    while (offset < size) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - offset));
        // pread() reads at the given offset and leaves the file position alone. It may return less
        // than asked, so offset advances by what came: 150,000 bytes take at least three rounds,
        // of 65,536, 65,536 and 18,928.
        const ssize_t got = ::pread(response.file->fd, chunk.data(), want, static_cast<off_t>(offset));
        if (got <= 0) {
            co_return false; // the file shrank: the reply cannot be completed
        }
        // Each piece gets a deadline of its own, so the time allowed grows with the file.
        transferDeadline(static_cast<std::uint64_t>(got), Clock::now());
        auto [error, count] = co_await asio::async_write(
            stream, asio::buffer(chunk.data(), static_cast<std::size_t>(got)), awaitTuple);
        if (error) {
            co_return false;
        }
        offset += static_cast<std::uint64_t>(got);
    }
    co_return true;
}

template <class Stream> asio::awaitable<void> HttpConnection::linger(Stream& stream)
{
    m_stage = Stage::Closing;
    beast::error_code ignored;
    // Ends the sending side so the client sees the end of the answer. Closing with unread bytes in
    // the socket could make TCP reset the connection and cost the client that answer.
    m_tcp.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    std::vector<char> scratch(ReadPiece);
    const auto end = Clock::now() + LingerTime;
    while (Clock::now() < end) {
        // Four seconds in, the idle limit would reach to six, so the end at five applies.
        m_tcp.expires_at(std::min(Clock::now() + LingerIdle, end));
        auto [error, count] = co_await stream.async_read_some(asio::buffer(scratch), awaitTuple);
        if (error) {
            break;
        }
    }
}

template <class Stream> asio::awaitable<void> HttpConnection::close(Stream& stream)
{
    m_stage = Stage::Closing;
    if constexpr (isTls<Stream>()) {
        // A timeout has already closed the socket, and then there is nobody to say goodbye to.
        // Otherwise the client gets a second to answer the TLS shutdown, and its outcome does not
        // matter.
        if (m_tcp.socket().is_open()) {
            m_tcp.expires_after(TlsShutdownTime);
            co_await stream.async_shutdown(awaitTuple);
        }
    }
    beast::error_code ignored;
    m_tcp.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_tcp.socket().close(ignored);
}

} // namespace kavira::service
