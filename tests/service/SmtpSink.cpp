/*
 * Accepts SMTP conversations on a loopback port and keeps each mail for the test to read. The
 * constructor opens the socket and starts one thread, which takes connections one at a time and
 * answers commands until QUIT or a failed read. That thread appends to m_mails while tests copy it
 * through mails(), so both sides take m_mutex.
 */
#include "SmtpSink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kavira::test {

SmtpSink::SmtpSink()
{
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still zero, so the kernel picks a free one at bind; getsockname
    // writes it back for m_port.
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listenFd, 8) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("SMTP sink cannot listen");
    }
    m_port = ntohs(address.sin_port);
    // Started last, once the socket listens and m_port is set, as the thread uses the socket at
    // once.
    m_thread = std::thread([this] { serve(); });
}

SmtpSink::~SmtpSink()
{
    // The order matters: flag, join, then close, so the thread never polls a closed descriptor. An
    // idle thread sees the flag within 100 ms; one in a conversation finishes that first.
    m_stop = true;
    m_thread.join();
    close(m_listenFd);
}

std::vector<SmtpSink::Mail> SmtpSink::mails() const
{
    std::lock_guard lock(m_mutex);
    return m_mails;
}

void SmtpSink::serve()
{
    while (!m_stop) {
        pollfd entry{m_listenFd, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) {
            continue;
        }
        const int fd = accept(m_listenFd, nullptr, nullptr);
        if (fd >= 0) {
            converse(fd);
            close(fd);
        }
    }
}

void SmtpSink::converse(int fd)
{
    const auto say = [fd](const std::string& line) {
        const std::string text = line + "\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process.
        return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    };
    std::string pending;
    // Gives one line without its CRLF and leaves later bytes in pending, since one recv may bring
    // several lines or half of one. False means ten seconds of silence, a closed connection or an
    // error.
    const auto readLine = [&](std::string& line) {
        while (pending.find("\r\n") == std::string::npos) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 10000) <= 0) {
                return false;
            }
            char buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return false;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        const auto end = pending.find("\r\n");
        line = pending.substr(0, end);
        pending.erase(0, end + 2);
        return true;
    };
    say("220 sink ESMTP");
    Mail mail;
    std::string line;
    while (readLine(line)) {
        const std::string verb = line.substr(0, 4);
        if (verb == "EHLO" || verb == "HELO") {
            say("250 sink");
        } else if (verb == "MAIL") {
            mail = Mail{line.substr(line.find(':') + 1), {}, {}};
            say("250 OK");
        } else if (verb == "RCPT") {
            mail.recipients.push_back(line.substr(line.find(':') + 1));
            say("250 OK");
        } else if (verb == "DATA") {
            say("354 end with <CRLF>.<CRLF>");
            while (readLine(line) && line != ".") {
                mail.data += line + "\r\n";
            }
            {
                // Stored before the 250 reply goes out, so a client that has seen the reply can
                // count on mails() holding the mail.
                std::lock_guard lock(m_mutex);
                m_mails.push_back(mail);
            }
            say("250 OK queued");
        } else if (verb == "QUIT") {
            say("221 bye");
            return;
        } else {
            say("250 OK");
        }
    }
}

} // namespace kavira::test
