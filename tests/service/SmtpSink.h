#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavira::test {

// A minimal SMTP server on 127.0.0.1 that accepts every mail and keeps it, for the service's SMTP mode.
class SmtpSink
{
public:
    struct Mail
    {
        std::string from;
        std::vector<std::string> recipients;
        std::string data;
    };

    SmtpSink();
    ~SmtpSink();

    int port() const { return m_port; }
    std::vector<Mail> mails() const;

private:
    void serve();
    void converse(int fd);

    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Mail> m_mails;
    std::thread m_thread;
};

} // namespace kavira::test
