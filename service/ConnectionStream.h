#pragma once

#include <chrono>
#include <functional>
#include <httplib.h>
#include <openssl/ssl.h>
#include <string>

namespace kavira::service {

// One client connection (plain or TLS) as cpp-httplib reads and writes it, with a read buffer.
//
// cpp-httplib 0.11 answers 414 to a request line longer than 8 KiB, but a fetch of a few hundred
// records sends their GUIDs in the URL query. Before each request this stream therefore takes the query
// out of a long request line (up to 1 MiB) and keeps it aside; HttpServer puts it into the request's
// parameters before routing.
class ConnectionStream : public httplib::Stream
{
public:
    static constexpr std::size_t MaxRequestLine = 1024 * 1024;
    static constexpr std::size_t LongRequestLine = 4096;

    ConnectionStream(int fd, SSL* ssl, std::chrono::milliseconds readTimeout,
                     std::chrono::milliseconds writeTimeout);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_fd; }

    // Waits up to `timeout` for the next request; once keepServing() gives false it stops waiting
    // and gives true only when request bytes have already arrived.
    bool waitForRequest(std::chrono::milliseconds timeout, const std::function<bool()>& keepServing);
    // The next read starts a request line.
    void beginRequest() { m_atRequestStart = true; }
    // The query taken out of the last request line, if it was long.
    std::string takeMovedQuery();

private:
    bool hasBuffered() const { return m_offset < m_buffer.size(); }
    bool waitFor(short events, std::chrono::milliseconds timeout) const;
    ssize_t receive(char* ptr, std::size_t size);
    ssize_t fillBuffer();
    void moveLongQuery();

    int m_fd;
    SSL* m_ssl;
    std::chrono::milliseconds m_readTimeout;
    std::chrono::milliseconds m_writeTimeout;
    std::string m_buffer;
    std::size_t m_offset = 0;
    bool m_atRequestStart = false;
    std::string m_movedQuery;
};

} // namespace kavira::service
