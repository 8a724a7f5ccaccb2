/*
 * Reads and writes one client socket, through OpenSSL when an SSL object is given, and waits with
 * poll before it blocks. Incoming bytes pass through a buffer whose unread part starts at
 * m_offset; large reads skip it once it is empty. The server waits in waitForRequest(), calls
 * beginRequest(), and the next read() then shortens an overlong request line inside the buffer
 * before handing out any byte of it. The query removed that way stays in m_movedQuery until
 * takeMovedQuery() fetches it.
 */
#include "ConnectionStream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace kavira::service {

namespace {
constexpr std::size_t ReadChunk = 16 * 1024;

// For an address family other than IPv4 and IPv6, ip becomes empty and port keeps the caller's
// value.
void describe(const sockaddr_storage& address, std::string& ip, int& port)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        // An IPv4 client on an IPv6 socket shows up as a mapped address. Its last four bytes, from
        // index 12 on, are the IPv4 address, so the same client gets the same text on either kind
        // of socket.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        }
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}
} // namespace

ConnectionStream::ConnectionStream(int fd, SSL* ssl, std::chrono::milliseconds readTimeout,
                                   std::chrono::milliseconds writeTimeout)
    : m_fd(fd), m_ssl(ssl), m_readTimeout(readTimeout), m_writeTimeout(writeTimeout)
{}

bool ConnectionStream::waitFor(short events, std::chrono::milliseconds timeout) const
{
    pollfd entry{m_fd, events, 0};
    for (;;) {
        const int result = ::poll(&entry, 1, static_cast<int>(timeout.count()));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        // Also true when poll reports a hangup or an error; the read or write that follows then
        // brings it to light.
        return result > 0;
    }
}

bool ConnectionStream::is_readable() const
{
    // Bytes already in our buffer or decrypted inside OpenSSL no longer make the socket readable,
    // so both are asked before poll.
    return hasBuffered() || (m_ssl && SSL_pending(m_ssl) > 0) || waitFor(POLLIN, m_readTimeout);
}

bool ConnectionStream::is_writable() const
{
    return waitFor(POLLOUT, m_writeTimeout);
}

ssize_t ConnectionStream::receive(char* ptr, std::size_t size)
{
    if (m_ssl) {
        // Polling while OpenSSL still holds decrypted bytes could wait the whole timeout for data
        // that is already here.
        if (SSL_pending(m_ssl) == 0 && !waitFor(POLLIN, m_readTimeout)) {
            return -1;
        }
        const int n = SSL_read(m_ssl, ptr, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
        if (n > 0) {
            return n;
        }
        // 0 means that the peer closed the TLS session properly; every other failure is -1.
        return SSL_get_error(m_ssl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    if (!waitFor(POLLIN, m_readTimeout)) {
        return -1;
    }
    for (;;) {
        const ssize_t n = ::recv(m_fd, ptr, size, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n;
    }
}

// Appends up to one chunk to the buffer and returns what receive() gave, so 0 or less means that
// nothing was added.
ssize_t ConnectionStream::fillBuffer()
{
    // Used bytes are dropped when all are read or when more than a chunk of them has piled up,
    // which avoids moving the rest of the buffer at every fill.
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > ReadChunk) {
        m_buffer.erase(0, m_offset);
        m_offset = 0;
    }
    const std::size_t used = m_buffer.size();
    m_buffer.resize(used + ReadChunk);
    const ssize_t n = receive(m_buffer.data() + used, ReadChunk);
    // Cuts the buffer back to the bytes that really arrived; without this the unused tail would be
    // read as data.
    m_buffer.resize(used + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return n;
}

ssize_t ConnectionStream::read(char* ptr, size_t size)
{
    // The flag is cleared first, so the line is examined once per beginRequest() and later reads
    // of the same request pass straight on.
    if (m_atRequestStart) {
        m_atRequestStart = false;
        moveLongQuery();
    }
    if (!hasBuffered()) {
        // Large reads (request bodies) go straight into the caller's memory.
        if (size >= ReadChunk) {
            // Safe for the byte order only because the buffer is empty at this point.
            return receive(ptr, size);
        }
        const ssize_t n = fillBuffer();
        if (n <= 0) {
            return n;
        }
    }
    // May give fewer bytes than asked for; it does not wait for more once something is buffered.
    const std::size_t n = std::min(size, m_buffer.size() - m_offset);
    std::memcpy(ptr, m_buffer.data() + m_offset, n);
    m_offset += n;
    return static_cast<ssize_t>(n);
}

// Sends everything or returns -1; on -1 a part may already have gone out. The write timeout
// applies to each wait, not to the whole call.
ssize_t ConnectionStream::write(const char* ptr, size_t size)
{
    std::size_t total = 0;
    while (total < size) {
        if (!waitFor(POLLOUT, m_writeTimeout)) {
            return -1;
        }
        if (m_ssl) {
            const int n =
                SSL_write(m_ssl, ptr + total, static_cast<int>(std::min<std::size_t>(size - total, INT_MAX)));
            if (n <= 0) {
                return -1;
            }
            total += static_cast<std::size_t>(n);
        } else {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the process.
            const ssize_t n = ::send(m_fd, ptr + total, size - total, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return -1;
            }
            total += static_cast<std::size_t>(n);
        }
    }
    return static_cast<ssize_t>(total);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        describe(address, ip, port);
    }
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        describe(address, ip, port);
    }
}

bool ConnectionStream::waitForRequest(std::chrono::milliseconds timeout,
                                      const std::function<bool()>& keepServing)
{
    // The start of a next request may have been read together with the previous one, and then poll
    // would not report it.
    if (hasBuffered() || (m_ssl && SSL_pending(m_ssl) > 0)) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (keepServing()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // Short slices, so a stopping server does not wait out idle connections.
        pollfd entry{m_fd, POLLIN, 0};
        // With 500 ms left the waits are 200, 200 and 100 ms, and keepServing() is asked before
        // each of them.
        const int result = ::poll(&entry, 1, static_cast<int>(std::min<long>(left.count(), 200)));
        if (result > 0) {
            return true;
        }
        // An interrupted poll just goes round again, as the deadline is fixed; other errors end
        // the wait.
        if (result < 0 && errno != EINTR) {
            return false;
        }
    }
    // Stopping: a request whose bytes have already arrived is in flight and is still served;
    // an idle connection ends here.
    pollfd entry{m_fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

// For a long line, "GET /a?x=1 HTTP/1.1" becomes "GET /a HTTP/1.1" in the buffer and "x=1" is kept
// in m_movedQuery. A line of at most LongRequestLine bytes, or one without two spaces or a
// question mark, stays as it came.
void ConnectionStream::moveLongQuery()
{
    // Keeps a query that nobody fetched from leaking into the next request on this connection.
    m_movedQuery.clear();
    std::size_t lineEnd;
    // The search starts at m_offset anew each round, because fillBuffer() may move the unread
    // bytes and change m_offset.
    while ((lineEnd = m_buffer.find("\r\n", m_offset)) == std::string::npos) {
        if (m_buffer.size() - m_offset > MaxRequestLine || fillBuffer() <= 0) {
            return; // cpp-httplib answers what it finds
        }
    }
    if (lineEnd - m_offset <= LongRequestLine) {
        return;
    }
    const std::string line = m_buffer.substr(m_offset, lineEnd - m_offset);
    const auto firstSpace = line.find(' ');
    const auto lastSpace = line.rfind(' ');
    if (firstSpace == std::string::npos || lastSpace <= firstSpace) {
        return;
    }
    const std::string target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const auto question = target.find('?');
    if (question == std::string::npos) {
        return;
    }
    m_movedQuery = target.substr(question + 1);
    const std::string shortLine =
        line.substr(0, firstSpace + 1) + target.substr(0, question) + line.substr(lastSpace);
    // Replaces just the line, so m_offset still points at its start and the headers after it are
    // untouched.
    m_buffer.replace(m_offset, lineEnd - m_offset, shortLine);
}

std::string ConnectionStream::takeMovedQuery()
{
    std::string query;
    // The swap empties the member, so a query is handed out once.
    query.swap(m_movedQuery);
    return query;
}

} // namespace kavira::service
