#include "HttpServer.h"

#include "ConnectionStream.h"

#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavira::service {

namespace {
thread_local std::chrono::steady_clock::time_point t_requestStart;
thread_local bool t_acceptsGzip = false;

bool acceptsGzip(const std::string& header)
{
    std::size_t start = 0;
    while (start < header.size()) {
        auto end = header.find(',', start);
        if (end == std::string::npos) {
            end = header.size();
        }
        std::string item = header.substr(start, end - start);
        start = end + 1;
        std::string coding = item.substr(0, item.find(';'));
        coding.erase(0, coding.find_first_not_of(" \t"));
        coding.erase(coding.find_last_not_of(" \t") + 1);
        const bool refused = item.find("q=0") != std::string::npos && item.find("q=0.") == std::string::npos;
        if ((coding == "gzip" || coding == "x-gzip") && !refused) {
            return true;
        }
    }
    return false;
}

void setTimeout(int fd, int option, time_t seconds)
{
    timeval value{};
    value.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}
} // namespace

HttpServer::HttpServer(SSL_CTX* tls) : m_tls(tls) {}

void HttpServer::raiseListenBacklog(int backlog)
{
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) {
        ::listen(sock, backlog);
    }
}

double HttpServer::secondsSinceRequestStart()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t_requestStart).count();
}

bool HttpServer::clientAcceptsGzip()
{
    return t_acceptsGzip;
}

bool HttpServer::process_and_close_socket(socket_t sock)
{
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Bounds blocking TLS calls; plain reads and writes wait with poll.
    setTimeout(sock, SO_RCVTIMEO, read_timeout_sec_ > 0 ? read_timeout_sec_ : 5);
    setTimeout(sock, SO_SNDTIMEO, write_timeout_sec_ > 0 ? write_timeout_sec_ : 5);

    SSL* ssl = nullptr;
    if (m_tls) {
        ssl = SSL_new(m_tls);
        if (!ssl || SSL_set_fd(ssl, sock) != 1 || SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
            return false;
        }
    }

    using std::chrono::milliseconds;
    using std::chrono::seconds;
    ConnectionStream stream(sock, ssl,
                            std::chrono::duration_cast<milliseconds>(seconds(read_timeout_sec_)) +
                                milliseconds(read_timeout_usec_ / 1000),
                            std::chrono::duration_cast<milliseconds>(seconds(write_timeout_sec_)) +
                                milliseconds(write_timeout_usec_ / 1000));
    const auto serving = [this] { return svr_sock_ != INVALID_SOCKET; };
    const auto keepAlive = std::chrono::duration_cast<milliseconds>(seconds(keep_alive_timeout_sec_));
    bool result = false;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        if (!stream.waitForRequest(keepAlive, serving)) {
            break;
        }
        const bool lastRequest = left == 1 || !serving();
        bool closed = false;
        t_requestStart = std::chrono::steady_clock::now();
        t_acceptsGzip = false;
        stream.beginRequest();
        result = process_request(stream, lastRequest, closed, [&stream](httplib::Request& request) {
            const std::string query = stream.takeMovedQuery();
            if (!query.empty()) {
                httplib::detail::parse_query_text(query, request.params);
            }
            t_acceptsGzip = acceptsGzip(request.get_header_value("Accept-Encoding"));
            request.headers.erase("Accept-Encoding");
        });
        if (!result || closed) {
            break;
        }
    }
    if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return result;
}

} // namespace kavira::service
