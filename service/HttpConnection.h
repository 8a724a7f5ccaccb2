#pragma once

#include "BodyBudget.h"
#include "Routes.h"

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavira::service {

class HttpServer;

// One client connection, plain or TLS, served by a coroutine on the I/O threads:
//   - the head of each request is watched by a HeaderGuard and parsed by Beast, within a deadline
//     from its first byte (no client can hold the connection by dripping bytes);
//   - the framing is checked strictly (RequestFraming) and the body size against the route's limit
//     before any body byte is read; "100 Continue" is sent only for a body that will be accepted;
//   - the body is decoded (chunked, gzip) piece by piece into the route's RequestBody, at a minimum
//     transfer rate;
//   - the handler runs on the worker pool while the I/O thread serves others;
//   - a request refused before its body was read closes the connection after the answer (the unread
//     body must never be taken for the next request), reading and dropping what the client still sends
//     for a short while so that it receives the answer.
class HttpConnection : public std::enable_shared_from_this<HttpConnection>
{
public:
    HttpConnection(HttpServer& server, boost::asio::ip::tcp::socket socket, std::string address);
    ~HttpConnection();

    void start();
    // The server stops: a connection waiting for a request or still receiving a head ends now; a request
    // that has arrived whole is still served.
    void stop();
    // The stop's grace has passed: ends the connection whatever it does.
    void forceClose();

private:
    enum class Stage
    {
        Handshake,
        Idle,
        Head,
        Body,
        Handling,
        Writing,
        Closing,
    };

    using Clock = std::chrono::steady_clock;

    template <class Stream> boost::asio::awaitable<void> serve(Stream& stream);
    template <class Stream>
    boost::asio::awaitable<bool> respond(Stream& stream, const HttpRequest& request, HttpResponse& response,
                                         bool keepAlive, bool http10KeepAlive, bool headOnly);
    template <class Stream>
    boost::asio::awaitable<void> refuse(Stream& stream, const HttpRequest& request, int status,
                                        Clock::time_point started, const Routes::Route* route = nullptr);
    template <class Stream> boost::asio::awaitable<void> linger(Stream& stream);
    template <class Stream> boost::asio::awaitable<void> close(Stream& stream);
    boost::asio::awaitable<HttpResponse> onWorkers(std::function<HttpResponse()> work);
    // Room in the body budget, waited for (without reading) for up to a minute; false when none came.
    boost::asio::awaitable<bool> reserve(BodyBudget::Lease& lease, std::uint64_t bytes);
    boost::beast::tcp_stream& tcp();
    // Bytes from the client wait in the socket, not yet read.
    bool bytesWaiting();
    void transferDeadline(std::uint64_t bytes, Clock::time_point since);

    HttpServer& m_server;
    std::string m_address;
    boost::beast::tcp_stream m_tcp;
    std::optional<boost::asio::ssl::stream<boost::beast::tcp_stream&>> m_tls;
    std::atomic<Stage> m_stage{Stage::Handshake};
};

} // namespace kavira::service
