#pragma once

#include "BodyBudget.h"
#include "WorkerPool.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kavira::service {

class HttpConnection;
class Routes;

// The service's HTTP/1.1 server on Boost.Beast and Boost.Asio: a few I/O threads move bytes for every
// connection; request handlers (database, password hashing, compression) run on a separate pool of
// worker threads, so no connection waits for another one's work. Every stage of a request has a
// deadline, the head and the body have bounded sizes, and a client address may hold only so many
// connections at once (see HttpConnection for what happens on one connection).
class HttpServer
{
public:
    struct Limits
    {
        std::size_t ioThreads = 2;
        std::size_t workerThreads = 8;
        std::size_t maxConnections = 10000;
        std::size_t maxConnectionsPerAddress = 256;
        // Waiting for the next request of a kept-alive connection.
        std::chrono::milliseconds idleTimeout{5000};
        // From the first byte of a request (or from the connection) to the end of its head, TLS
        // handshake included.
        std::chrono::milliseconds headTimeout{10000};
        // A body must arrive within this plus its size at minBytesPerSecond; replies likewise.
        std::chrono::milliseconds transferGrace{10000};
        std::uint64_t minBytesPerSecond = 4096;
        // At a stop, requests already being read or handled may finish within this.
        std::chrono::milliseconds stopGrace{4000};
        // Request bodies held in memory by all requests together (see BodyBudget).
        std::uint64_t bodyMemory = 128ull * 1024 * 1024;
    };

    HttpServer(const Routes& routes, Limits limits, boost::asio::ssl::context* tls = nullptr);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens (backlog 1024, no port sharing); gives the port. Throws std::runtime_error.
    int listen(const std::string& host, int port);
    // Serves until stop(); returns once every connection has ended and the workers are idle.
    void run();
    // Thread-safe, also before run(): stops accepting, ends idle connections and connections still
    // sending their head at once, lets requests in flight finish within stopGrace.
    void stop();

    // For the connections.
    const Routes& routes() const { return m_routes; }
    const Limits& limits() const { return m_limits; }
    boost::asio::ssl::context* tls() const { return m_tls; }
    WorkerPool& workers() { return m_workers; }
    BodyBudget& bodyBudget() { return m_bodyBudget; }
    bool stopping() const { return m_stopping; }
    void forget(HttpConnection* connection, const std::string& address);

private:
    void accept();
    bool admit(const std::string& address);
    void refuse(boost::asio::ip::tcp::socket socket);
    void beginStop();

    const Routes& m_routes;
    Limits m_limits;
    boost::asio::ssl::context* m_tls;
    boost::asio::io_context m_io;
    WorkerPool m_workers;
    boost::asio::ip::tcp::acceptor m_acceptor;
    BodyBudget m_bodyBudget;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex; // guards the two maps below
    std::unordered_map<HttpConnection*, std::weak_ptr<HttpConnection>> m_connections;
    std::map<std::string, std::size_t> m_perAddress;
    std::size_t m_open = 0;
};

} // namespace kavira::service
