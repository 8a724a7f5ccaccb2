/*
 * Accepts TCP connections on a single listening socket, hands each admitted one to an
 * HttpConnection and winds everything down on request. listen() must come before run(), which
 * starts the accept loop and lends its own thread to the I/O context. The loop counts a client in
 * admit(), records the connection under m_mutex and starts it; forget() undoes both the count and
 * the record. stop() sets m_stopping and posts beginStop(), whose polling coroutine keeps the I/O
 * context busy until no recorded connection is left, and with that lets run() return.
 */
#include "HttpServer.h"

#include "HttpConnection.h"
#include "ServiceLog.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kavira::service {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
constexpr int ListenBacklog = 1024;
constexpr auto AcceptRetry = std::chrono::milliseconds(100);
constexpr auto StopPoll = std::chrono::milliseconds(50);

// The client's address as text; IPv4 peers of an IPv6 socket count as their IPv4 address.
std::string addressOf(const tcp::socket& socket)
{
    // A client may be gone before its address is read; the error overload then gives an empty text
    // instead of an exception, which would end the accept loop.
    boost::system::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    if (error) {
        return "";
    }
    asio::ip::address address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    return address.to_string();
}
} // namespace

// routes and tls are not owned and must outlive the server; a null tls means plain connections.
// m_io is declared before m_acceptor because the acceptor is built on it.
HttpServer::HttpServer(const Routes& routes, Limits limits, asio::ssl::context* tls)
    : m_routes(routes), m_limits(limits), m_tls(tls), m_io(static_cast<int>(limits.ioThreads)),
      m_workers(limits.workerThreads), m_acceptor(m_io), m_bodyBudget(limits.bodyMemory)
{}

HttpServer::~HttpServer()
{
    // Handlers may still use the members, so the workers end before those are destroyed. After
    // run() this is a second join, which WorkerPool has to allow.
    m_workers.join();
}

// Tries the resolved addresses in turn and keeps the first that can be opened, bound and listened
// on, so just one address is served. With port 0 the system picks a port, and the returned number
// tells which.
int HttpServer::listen(const std::string& host, int port)
{
    tcp::resolver resolver(m_io);
    boost::system::error_code error;
    const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, error);
    if (error || endpoints.empty()) {
        throw std::runtime_error("cannot resolve " + host);
    }
    for (const auto& entry : endpoints) {
        tcp::acceptor acceptor(m_io);
        acceptor.open(entry.endpoint().protocol(), error);
        if (error) {
            continue;
        }
        // Rebinding right after a restart is allowed; sharing the port with another instance is not
        // (no SO_REUSEPORT), so a second instance fails instead of silently splitting the traffic.
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
        acceptor.bind(entry.endpoint(), error);
        if (error) {
            continue;
        }
        acceptor.listen(ListenBacklog, error);
        if (error) {
            continue;
        }
        m_acceptor = std::move(acceptor);
        return m_acceptor.local_endpoint().port();
    }
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                             error.message());
}

void HttpServer::run()
{
    // Spawned first so that the I/O context has work; with none, its run() would return at once.
    // The calling thread counts as one of ioThreads: with 2, one extra thread is started.
    accept();
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < m_limits.ioThreads; ++i) {
        threads.emplace_back([this] { m_io.run(); });
    }
    m_io.run();
    for (auto& thread : threads) {
        thread.join();
    }
    // Handlers still running (their connections were closed at the end of the grace) finish here.
    m_workers.join();
}

void HttpServer::stop()
{
    // Only the first call posts the work; done before run(), it waits in m_io until run() serves
    // it.
    if (m_stopping.exchange(true)) {
        return;
    }
    asio::post(m_io, [this] { beginStop(); });
}

void HttpServer::beginStop()
{
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    // Strong references are collected under the lock and used after it is released: a connection
    // that calls forget() from stop() would otherwise block on m_mutex.
    std::vector<std::shared_ptr<HttpConnection>> open;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [key, weak] : m_connections) {
            if (auto connection = weak.lock()) {
                open.push_back(std::move(connection));
            }
        }
    }
    for (const auto& connection : open) {
        connection->stop();
    }
    // Requests in flight may finish within the grace; then whatever is left is closed.
    auto drain = [this]() -> asio::awaitable<void> {
        const auto deadline = std::chrono::steady_clock::now() + m_limits.stopGrace;
        asio::steady_timer timer(m_io);
        bool forced = false;
        for (;;) {
            std::vector<std::shared_ptr<HttpConnection>> left;
            {
                std::lock_guard lock(m_mutex);
                for (const auto& [key, weak] : m_connections) {
                    if (auto connection = weak.lock()) {
                        left.push_back(std::move(connection));
                    }
                }
            }
            if (left.empty()) {
                co_return;
            }
            if (!forced && std::chrono::steady_clock::now() >= deadline) {
                forced = true;
                ServiceLog::warning(std::to_string(left.size()) +
                                    " connection(s) closed at the end of the stop");
                for (const auto& connection : left) {
                    connection->forceClose();
                }
            }
            // Dropped before the wait, or this loop would itself keep the connections alive while
            // it sleeps.
            left.clear();
            timer.expires_after(StopPoll);
            co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        }
    };
    asio::co_spawn(m_io, std::move(drain), asio::detached);
}

void HttpServer::accept()
{
    auto loop = [this]() -> asio::awaitable<void> {
        asio::steady_timer pause(m_io);
        while (!m_stopping) {
            auto [error, accepted] = co_await m_acceptor.async_accept(asio::make_strand(m_io),
                                                                      asio::as_tuple(asio::use_awaitable));
            if (error) {
                if (m_stopping || error == asio::error::operation_aborted || !m_acceptor.is_open()) {
                    break;
                }
                // Out of file descriptors or another passing condition: wait instead of spinning.
                ServiceLog::warning("accepting a connection failed: " + error.message());
                pause.expires_after(AcceptRetry);
                co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                continue;
            }
            // Each connection runs on a strand of its own (its executor comes along).
            tcp::socket socket(std::move(accepted));
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::string address = addressOf(socket);
            if (!admit(address)) {
                refuse(std::move(socket));
                continue;
            }
            auto connection = std::make_shared<HttpConnection>(*this, std::move(socket), address);
            {
                std::lock_guard lock(m_mutex);
                // Recorded before start(), so that a stop can find it. The entry is weak and the
                // local pointer goes out of scope, so a started connection has to keep itself
                // alive.
                m_connections.emplace(connection.get(), connection);
            }
            connection->start();
        }
    };
    asio::co_spawn(m_io, std::move(loop), asio::detached);
}

bool HttpServer::admit(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    // A new address gets a zero entry here, which is taken out again on refusal so that the map
    // holds just addresses with open connections. With a share of 256, the 256th connection sees a
    // count of 255 and enters; the next sees 256 and is refused.
    auto& count = m_perAddress[address];
    if (m_open >= m_limits.maxConnections || count >= m_limits.maxConnectionsPerAddress) {
        if (count == 0) {
            m_perAddress.erase(address);
        }
        return false;
    }
    ++count;
    ++m_open;
    return true;
}

// Must run exactly once per admitted connection: one call too many would wrap m_open, which is
// unsigned, or free a place still in use.
void HttpServer::forget(HttpConnection* connection, const std::string& address)
{
    std::lock_guard lock(m_mutex);
    m_connections.erase(connection);
    --m_open;
    const auto it = m_perAddress.find(address);
    if (it != m_perAddress.end() && --it->second == 0) {
        m_perAddress.erase(it);
    }
}

void HttpServer::refuse(tcp::socket socket)
{
    // A plain connection over its address's share hears why before it is closed; a TLS one is closed.
    if (m_tls) {
        return;
    }
    const auto executor = socket.get_executor();
    auto reply = [socket = std::move(socket), this]() mutable -> asio::awaitable<void> {
        // Built at the first refusal and reused after that; errorReply(503) must give a body in
        // memory, since it is dereferenced here.
        static const std::string busy = [this] {
            const HttpResponse response = m_routes.errorReply(503);
            return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: " + response.contentType +
                   "\r\nContent-Length: " + std::to_string(response.body->size()) +
                   "\r\nConnection: close\r\n\r\n" + *response.body;
        }();
        asio::steady_timer deadline(socket.get_executor());
        deadline.expires_after(std::chrono::seconds(1));
        // Closing the socket makes a pending write fail, so a client that does not read cannot
        // hold a refused connection for much longer than a second.
        deadline.async_wait([&socket](const boost::system::error_code& error) {
            if (!error) {
                boost::system::error_code ignored;
                socket.close(ignored);
            }
        });
        co_await asio::async_write(socket, asio::buffer(busy), asio::as_tuple(asio::use_awaitable));
        deadline.cancel();
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    };
    asio::co_spawn(executor, std::move(reply), asio::detached);
}

} // namespace kavira::service
