#pragma once

// A raw HTTP/1.1 server on 127.0.0.1 (a free port) for the tests of broken and hostile servers. It
// answers a request with a scripted reply written byte for byte as given, so that it can lie about
// its length, never end, trickle, stop in the middle or send a compressed bomb; requests it has no
// hostile reply for go to an upstream server unchanged (as a reverse proxy), or get a 404.
//
// Every connection carries one request (the replies say "Connection: close", forwarded requests are
// rewritten to say it) and runs on a thread of its own with blocking sockets. A reply that would run
// on for ever stops at a guard (kGuardBytes, kGuardTime), so that a client that never gives up
// cannot hold a test for ever.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace kavira::test {

struct HostileReply
{
    // What follows the head and the first body bytes.
    enum class Then
    {
        Close,
        // `more` again and again until the client closes (or the guard).
        Repeat,
        // `more` one byte at a time, one every `interval`, cycled, until the client closes (or the
        // guard).
        Trickle,
    };

    QByteArray status = "200 OK";
    QList<std::pair<QByteArray, QByteArray>> headers; // "Connection: close" is added
    QByteArray body;                                  // sent right after the head
    Then then = Then::Close;
    QByteArray more;
    std::chrono::milliseconds interval{0};

    // An honest reply: Content-Length is the body's.
    static HostileReply plain(QByteArray contentType, QByteArray body);
    // No length, 64 KiB pieces until the client closes.
    static HostileReply endless(QByteArray contentType);
    // Announces 1,000 bytes and sends one every interval.
    static HostileReply trickling(QByteArray contentType, std::chrono::milliseconds interval);
    // Announces announced bytes, sends sent, then closes the connection: a reply cut off when sent
    // is shorter, one that says less than it has when sent is longer.
    static HostileReply withLength(QByteArray contentType, qint64 announced, QByteArray sent);
    // A whole chunked body (Transfer-Encoding: chunked) that also announces a Content-Length of
    // another size, which HTTP readers ignore in favour of the chunks.
    static HostileReply chunkedWithLength(QByteArray contentType, qint64 announced, const QByteArray& body);
    // Content-Encoding: gzip over decoded; the Content-Length is the compressed size.
    static HostileReply gzipped(QByteArray contentType, const QByteArray& decoded);
    // 302 to location.
    static HostileReply redirect(QByteArray location);

    // The gzip form (RFC 1952) of data.
    static QByteArray gzip(const QByteArray& data);
};

class HostileServer
{
public:
    static constexpr qint64 kGuardBytes = 512LL * 1024 * 1024;
    static constexpr std::chrono::seconds kGuardTime{20};

    HostileServer();
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    // "http://127.0.0.1:PORT/"
    QString baseUrl() const;

    // Requests for path get reply from now on (a path ending in "/" stands for every path under
    // it, "/" for all), in place of every earlier answer; nothing stops that (they are forwarded or
    // get a 404).
    void answer(QByteArray path, std::optional<HostileReply> reply);
    // Requests for path get reply too, beside the earlier answers (the first one that matches a
    // request answers it).
    void addAnswer(QByteArray path, HostileReply reply);
    // Requests without a hostile reply go to upstream ("http://host:port/").
    void forwardTo(const QString& upstream);

    // Body bytes of the hostile replies sent so far (those the kernel accepted).
    qint64 hostileBytesSent() const { return m_hostileBytes.load(); }
    // The paths answered with a hostile reply, in order.
    QStringList hostilePaths() const;
    // Runs on a server thread after every piece of a hostile body (for a look at the client's side
    // while the reply is still arriving). Must be thread-safe.
    void setProbe(std::function<void()> probe);

private:
    struct Script
    {
        QList<std::pair<QByteArray, HostileReply>> replies;
        const HostileReply* match(const QByteArray& requested) const
        {
            for (const auto& [path, reply] : replies) {
                if (requested == path || (path.endsWith('/') && requested.startsWith(path))) {
                    return &reply;
                }
            }
            return nullptr;
        }
        QString upstreamHost;
        quint16 upstreamPort = 0;
        std::function<void()> probe;
    };

    void acceptLoop();
    void serve(int fd);
    void sendHostile(int fd, const HostileReply& reply, const std::function<void()>& probe);
    void forward(int fd, const QByteArray& head, const QByteArray& rest, const Script& script);
    bool sendAll(int fd, const char* data, qint64 size, bool countAsHostile);

    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<qint64> m_hostileBytes{0};
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    Script m_script;
    QStringList m_hostilePaths;
    std::vector<std::thread> m_connections;
    std::vector<int> m_openFds;
};

} // namespace kavira::test
