/*
 * Speaks raw HTTP over one blocking IPv4 socket to a loopback port. Received bytes pass through
 * fill() into m_pending, from which readReply() cuts one reply at a time, so bytes beyond a reply
 * stay for the next. A descriptor of -1 means not connected or closed here, while m_ended records
 * that the other side has ended the stream; the reading methods rely on both.
 */
#include "RawConnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavira::test {

int RawConnection::Reply::status() const
{
    // "HTTP/1.1 200 OK"
    int status = 0;
    // "HTTP/1.1 " takes nine characters, so the code stands at indexes 9 to 11: "404" builds up as
    // 4, 40, 404. An empty status line gives 0.
    for (std::size_t i = 9; i < 12 && i < statusLine.size(); ++i) {
        if (statusLine[i] < '0' || statusLine[i] > '9') {
            return 0;
        }
        status = status * 10 + (statusLine[i] - '0');
    }
    return status;
}

RawConnection::RawConnection(int port, const std::string& sourceAddress)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, sourceAddress.c_str(), &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The source port stays 0, so the kernel picks a free one and only the address is fixed. A
    // failure here leaves m_fd at -1, which connected() reports.
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        close();
    }
}

RawConnection::~RawConnection()
{
    close();
}

void RawConnection::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Keeps a second close(), such as the destructor's, from closing a descriptor number that
        // has been given out again.
        m_fd = -1;
    }
}

bool RawConnection::send(std::string_view bytes)
{
    while (!bytes.empty() && m_fd >= 0) {
        // One call may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, writing
        // to a closed connection would raise SIGPIPE and end the test program.
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return m_fd >= 0;
}

// True means only that no end was seen, not that bytes came, so callers look at m_pending
// themselves.
bool RawConnection::fill(std::chrono::milliseconds timeout)
{
    if (m_fd < 0 || m_ended) {
        return false;
    }
    pollfd entry{m_fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) {
        return true; // nothing yet
    }
    char buffer[64 * 1024];
    const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
    // 0 is an orderly close and a negative result an error such as a reset; both count as the end.
    if (got <= 0) {
        m_ended = true;
        return false;
    }
    m_pending.append(buffer, static_cast<std::size_t>(got));
    return true;
}

RawConnection::Reply RawConnection::readReply(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                     std::chrono::steady_clock::now());
    };
    Reply reply;
    std::size_t headEnd;
    while ((headEnd = m_pending.find("\r\n\r\n")) == std::string::npos) {
        if (left().count() <= 0 || !fill(std::min(left(), std::chrono::milliseconds(100)))) {
            return reply; // no whole head within the time, or the connection ended
        }
    }
    // The 4 takes in the blank line that ends the head; what follows it in m_pending is the start
    // of the body.
    reply.head = m_pending.substr(0, headEnd + 4);
    reply.statusLine = reply.head.substr(0, reply.head.find("\r\n"));
    m_pending.erase(0, headEnd + 4);
    std::size_t length = 0;
    const auto field = reply.head.find("\r\nContent-Length: ");
    if (field != std::string::npos) {
        // 18 is the length of the searched text, line break included; stoul stops at the CR after
        // the digits.
        length = std::stoul(reply.head.substr(field + 18));
    }
    while (m_pending.size() < length && left().count() > 0 &&
           fill(std::min(left(), std::chrono::milliseconds(100)))) {
    }
    // Shorter than Content-Length when the time ran out or the connection ended first.
    reply.body = m_pending.substr(0, length);
    m_pending.erase(0, std::min(length, m_pending.size()));
    return reply;
}

bool RawConnection::closedWithoutMore(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!fill(std::chrono::milliseconds(50))) {
            // Bytes left over from an earlier read also count as more, even if the end comes at
            // once.
            return m_pending.empty();
        }
        if (!m_pending.empty()) {
            return false;
        }
    }
    return false;
}

bool RawConnection::closedByService()
{
    if (m_fd < 0) {
        return true;
    }
    if (m_ended) {
        return true;
    }
    fill(std::chrono::milliseconds(0));
    return m_ended;
}

} // namespace kavira::test
