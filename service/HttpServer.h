#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

namespace kavira::service {

// cpp-httplib's server with the connection loop of its own: TLS when given a context, TCP_NODELAY,
// keep-alive that notices a stopping server at once, request lines of up to 1 MiB (see
// ConnectionStream), and no compression by the library: replies that are worth it come compressed
// from the cache instead of being compressed for every request.
class HttpServer : public httplib::Server
{
public:
    explicit HttpServer(SSL_CTX* tls = nullptr);

    // The listen queue of cpp-httplib holds 5 connections; a burst of clients needs more.
    void raiseListenBacklog(int backlog);

    // About the request being handled on the calling thread.
    static double secondsSinceRequestStart();
    static bool clientAcceptsGzip();

private:
    bool process_and_close_socket(socket_t sock) override;

    SSL_CTX* m_tls;
};

} // namespace kavira::service
