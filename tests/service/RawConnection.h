#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace kavira::test {

// A TCP connection to the service that sends bytes exactly as given, for requests no HTTP client would
// send: malformed framing, dripped heads, many connections from chosen source addresses (any address
// in 127.0.0.0/8 reaches the service, and the service counts connections per address).
class RawConnection
{
public:
    struct Reply
    {
        std::string statusLine; // "" when no reply came
        std::string head;
        std::string body;
        int status() const;
    };

    RawConnection(int port, const std::string& sourceAddress = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_fd >= 0; }
    // False when the service has closed the connection (or reset it).
    bool send(std::string_view bytes);
    // One reply (head and Content-Length body), waiting up to timeout for it.
    Reply readReply(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when the service closes the connection within timeout and sent nothing more before.
    bool closedWithoutMore(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when the service has closed the connection already (reads nothing and sees its end now).
    bool closedByService();
    void close();

private:
    // Reads what arrived within timeout into m_pending; false at the end of the connection.
    bool fill(std::chrono::milliseconds timeout);

    int m_fd = -1;
    std::string m_pending;
    bool m_ended = false;
};

} // namespace kavira::test
