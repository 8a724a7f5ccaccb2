/*
 * Listens on loopback and gives each accepted connection a thread that reads one request head,
 * then writes a scripted reply, relays the request upstream or sends a 404. The script, the
 * recorded paths, the open descriptors and the thread list are shared under m_mutex. A connection
 * works on a copy of the script taken once its head has arrived, so changing the script affects
 * later requests and not a reply already running. Shutdown depends on order: the accept thread
 * ends first, then the sockets are shut down to wake blocked connection threads, then those are
 * joined.
 */
#include "HostileServer.h"

#include <QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace kavira::test {

namespace {

// Checked before each read, so a head may overshoot it by part of one 4096-byte read. A client
// that sends this much without a blank line gets its connection closed without a reply.
constexpr qsizetype kHeadLimit = 64 * 1024;
constexpr qsizetype kPiece = 64 * 1024;

using Clock = std::chrono::steady_clock;

// Reads until the end of the request head; gives the head (with its blank line) and whatever came
// after it, or nothing when the connection ended first.
std::optional<std::pair<QByteArray, QByteArray>> readHead(int fd)
{
    QByteArray received;
    char buffer[4096];
    while (received.size() < kHeadLimit) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return std::nullopt;
        }
        received.append(buffer, n);
        // Searches everything received so far, not just the latest piece, because the blank line
        // may be split between two reads.
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end >= 0) {
            // The first body bytes can arrive in the same read as the head. They are handed back
            // separately because forward() must pass them on before it relays anything else.
            return std::make_pair(received.left(end + 4), received.mid(end + 4));
        }
    }
    return std::nullopt;
}

QByteArray pathOf(const QByteArray& head)
{
    // "GET /a/b?x=1 HTTP/1.1" gives "/a/b". A line with no space in it gives an empty path, which
    // even the catch-all "/" does not match.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    if (requestLine.size() < 2) {
        return {};
    }
    const QByteArray target = requestLine.at(1);
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

// The head with every Connection header replaced by "Connection: close".
QByteArray closingHead(const QByteArray& head)
{
    // Relies on the head ending in its blank line, as readHead() delivers it. Cutting four bytes
    // removes that line and the last header's line end, so the split leaves no empty line that
    // would end the rewritten head too early.
    QList<QByteArray> lines = head.left(head.size() - 4).split('\n');
    QByteArray out;
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        // Header names are case-insensitive, hence the lower-case comparison. If "keep-alive" got
        // through, the upstream server could hold its connection open after the reply, and
        // forward() would keep waiting for the end.
        if (line.toLower().startsWith("connection:")) {
            continue;
        }
        out += line + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
}

} // namespace

HostileReply HostileReply::plain(QByteArray contentType, QByteArray body)
{
    HostileReply reply;
    // The length has to be taken here, before the body is moved away.
    reply.headers = {{"Content-Type", contentType}, {"Content-Length", QByteArray::number(body.size())}};
    reply.body = std::move(body);
    return reply;
}

HostileReply HostileReply::endless(QByteArray contentType)
{
    HostileReply reply;
    // With neither a length nor chunks, the body ends only when the connection closes, so the
    // client cannot tell beforehand how much will come.
    reply.headers = {{"Content-Type", contentType}};
    reply.then = Then::Repeat;
    reply.more = QByteArray(kPiece, 'x');
    return reply;
}

HostileReply HostileReply::trickling(QByteArray contentType, std::chrono::milliseconds interval)
{
    HostileReply reply;
    // The sending loop does not stop at 1,000 bytes; the client or a guard ends it. At an interval
    // of 100 ms the 20-second guard comes first, after about 200 bytes.
    reply.headers = {{"Content-Type", contentType}, {"Content-Length", "1000"}};
    reply.then = Then::Trickle;
    reply.more = QByteArray(" ");
    reply.interval = interval;
    return reply;
}

HostileReply HostileReply::withLength(QByteArray contentType, qint64 announced, QByteArray sent)
{
    HostileReply reply;
    reply.headers = {{"Content-Type", contentType}, {"Content-Length", QByteArray::number(announced)}};
    reply.body = std::move(sent);
    return reply;
}

HostileReply HostileReply::chunkedWithLength(QByteArray contentType, qint64 announced, const QByteArray& body)
{
    HostileReply reply;
    reply.headers = {{"Content-Type", contentType},
                     {"Transfer-Encoding", "chunked"},
                     {"Content-Length", QByteArray::number(announced)}};
    // Chunk sizes are hexadecimal: a body of 26 bytes is sent as "1a", a line end, the data and a
    // line end, followed by the zero-size chunk that ends the body.
    reply.body = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
    return reply;
}

HostileReply HostileReply::gzipped(QByteArray contentType, const QByteArray& decoded)
{
    // plain() sees only the compressed bytes, so the announced length matches what goes over the
    // wire.
    HostileReply reply = plain(std::move(contentType), gzip(decoded));
    reply.headers.append(std::make_pair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    return reply;
}

HostileReply HostileReply::redirect(QByteArray location)
{
    HostileReply reply = plain("text/plain", "moved");
    reply.status = "302 Found";
    reply.headers.append(std::make_pair(QByteArray("Location"), std::move(location)));
    return reply;
}

QByteArray HostileReply::gzip(const QByteArray& data)
{
    z_stream stream{};
    // 15 window bits + 16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // deflateBound() gives the largest size a single-pass compression can need, so one Z_FINISH
    // call must reach the end of the stream; any other result counts as an error. The unused tail
    // is cut off afterwards.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))),
                   Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.truncate(static_cast<qsizetype>(stream.total_out));
    // Comes before the result check so that zlib's state is released on the failing path too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate did not finish");
    }
    return out;
}

HostileServer::HostileServer()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname() reads back below. Since
    // listening starts before the constructor returns, a client may connect at once and wait in
    // the backlog until it is accepted.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 64) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("the hostile server cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

HostileServer::~HostileServer()
{
    // The flag must be set before the wake-up byte: the accept loop waits in poll() without a
    // timeout and would otherwise not notice it. Once that thread is joined, no further connection
    // can be added to the lists taken below.
    m_stopping = true;
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakePipe[1], &wake, 1);
    m_acceptThread.join();
    std::vector<std::thread> connections;
    {
        const std::lock_guard lock(m_mutex);
        // Shutting down makes blocked reads and writes return, while closing is left to the thread
        // that owns the descriptor. The joins wait until the lock is released, because serve()
        // needs the same lock to finish. A trickling reply that is asleep first sleeps out its
        // interval.
        for (const int fd : m_openFds) {
            ::shutdown(fd, SHUT_RDWR);
        }
        connections.swap(m_connections);
    }
    for (std::thread& connection : connections) {
        connection.join();
    }
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

QString HostileServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

void HostileServer::answer(QByteArray path, std::optional<HostileReply> reply)
{
    const std::lock_guard lock(m_mutex);
    // Only the replies are replaced; the upstream address, the probe and the recorded paths stay.
    m_script.replies.clear();
    if (reply) {
        m_script.replies.append({std::move(path), std::move(*reply)});
    }
}

void HostileServer::addAnswer(QByteArray path, HostileReply reply)
{
    const std::lock_guard lock(m_mutex);
    m_script.replies.append({std::move(path), std::move(reply)});
}

void HostileServer::forwardTo(const QString& upstream)
{
    const QUrl url(upstream);
    const std::lock_guard lock(m_mutex);
    // The host must be a numeric IPv4 address, since forward() does no name lookup. An upstream
    // port of 0 means that there is none.
    m_script.upstreamHost = url.host();
    m_script.upstreamPort = static_cast<quint16>(url.port());
}

void HostileServer::setProbe(std::function<void()> probe)
{
    const std::lock_guard lock(m_mutex);
    m_script.probe = std::move(probe);
}

QStringList HostileServer::hostilePaths() const
{
    const std::lock_guard lock(m_mutex);
    return m_hostilePaths;
}

void HostileServer::acceptLoop()
{
    while (!m_stopping) {
        // The pipe is watched beside the listening socket so that the destructor can end a wait
        // that has no time limit.
        pollfd watched[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (m_stopping || (watched[1].revents & POLLIN)) {
            return;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Descriptor and thread are registered under one lock, so the destructor sees both or
        // neither. Finished threads stay in the list until the destructor joins them.
        const std::lock_guard lock(m_mutex);
        m_openFds.push_back(fd);
        m_connections.emplace_back([this, fd] { serve(fd); });
    }
}

void HostileServer::serve(int fd)
{
    const auto request = readHead(fd);
    if (request) {
        Script script;
        const QByteArray path = pathOf(request->first);
        {
            const std::lock_guard lock(m_mutex);
            // match() returns a pointer into the list it searched. Searching a private copy keeps
            // that pointer valid during a long reply without holding the lock. The path is
            // recorded before the first reply byte, so a client that has seen a reply also finds
            // its path in hostilePaths().
            script = m_script;
            if (script.match(path)) {
                m_hostilePaths.append(QString::fromLatin1(path));
            }
        }
        if (const HostileReply* reply = script.match(path)) {
            sendHostile(fd, *reply, script.probe);
        } else if (script.upstreamPort != 0) {
            forward(fd, request->first, request->second, script);
        } else {
            const QByteArray notFound =
                "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            sendAll(fd, notFound.constData(), notFound.size(), false);
        }
    }
    // Removing and closing happen under one lock. Otherwise the kernel could reuse the number for
    // another descriptor while the old entry was still listed, and the destructor would shut down
    // the wrong one.
    const std::lock_guard lock(m_mutex);
    m_openFds.erase(std::remove(m_openFds.begin(), m_openFds.end(), fd), m_openFds.end());
    ::close(fd);
}

bool HostileServer::sendAll(int fd, const char* data, qint64 size, bool countAsHostile)
{
    while (size > 0) {
        // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
        // connection closed by the client into an error return instead of a SIGPIPE that would end
        // the test process.
        const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        // Counted per send, so bytes accepted before a later failure still count.
        if (countAsHostile) {
            m_hostileBytes += n;
        }
        data += n;
        size -= n;
    }
    return true;
}

void HostileServer::sendHostile(int fd, const HostileReply& reply, const std::function<void()>& probe)
{
    QByteArray head = "HTTP/1.1 " + reply.status + "\r\n";
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    if (!sendAll(fd, head.constData(), head.size(), false) ||
        !sendAll(fd, reply.body.constData(), reply.body.size(), true)) {
        return;
    }
    const Clock::time_point start = Clock::now();
    qint64 sent = reply.body.size();
    qsizetype next = 0;
    // An empty `more` must end the loop, since Trickle would otherwise take a remainder by zero.
    // The first body bytes count towards the byte guard: an endless reply, which has none, reaches
    // 512 MiB after 8,192 pieces of 64 KiB.
    while (reply.then != HostileReply::Then::Close && !reply.more.isEmpty() && !m_stopping &&
           sent < kGuardBytes && Clock::now() - start < kGuardTime) {
        if (probe) {
            probe();
        }
        if (reply.then == HostileReply::Then::Repeat) {
            if (!sendAll(fd, reply.more.constData(), reply.more.size(), true)) {
                return;
            }
            sent += reply.more.size();
        } else {
            std::this_thread::sleep_for(reply.interval);
            if (!sendAll(fd, reply.more.constData() + next, 1, true)) {
                return;
            }
            // With `more` set to "ab", the index runs 0, 1, 0 and the client receives "aba".
            next = (next + 1) % reply.more.size();
            ++sent;
        }
    }
    // Covers the last piece, as the loop probes before each new one. For a Close reply this is the
    // only probe.
    if (probe) {
        probe();
    }
}

void HostileServer::forward(int fd, const QByteArray& head, const QByteArray& rest, const Script& script)
{
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(script.upstreamPort);
    if (upstream < 0 ||
        ::inet_pton(AF_INET, script.upstreamHost.toLatin1().constData(), &address.sin_addr) != 1 ||
        ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (upstream >= 0) {
            ::close(upstream);
        }
        return; // the client sees the connection closed without a reply
    }
    {
        // Listed like a client socket so that the destructor can wake this thread when it is
        // blocked on the upstream side.
        const std::lock_guard lock(m_mutex);
        m_openFds.push_back(upstream);
    }
    const QByteArray rewritten = closingHead(head);
    bool clientOpen = sendAll(upstream, rewritten.constData(), rewritten.size(), false) &&
                      sendAll(upstream, rest.constData(), rest.size(), false);
    char buffer[kPiece];
    // Until the upstream server has said all it has to say: its reply to the client, the rest of the
    // request body to it.
    while (!m_stopping) {
        // poll() skips an entry whose descriptor is -1, so a client that has finished sending does
        // not wake the loop again and again. The one-second timeout lets the loop look at
        // m_stopping even when both sides are silent.
        pollfd watched[2] = {{upstream, POLLIN, 0}, {clientOpen ? fd : -1, POLLIN, 0}};
        if (::poll(watched, 2, 1000) < 0 && errno != EINTR) {
            break;
        }
        if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
            // The end of the upstream reply ends the relay, as does a client that no longer
            // accepts data.
            if (n <= 0 || !sendAll(fd, buffer, n, false)) {
                break;
            }
        }
        if (clientOpen && (watched[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // A client may close its sending side and still wait for the reply. Only the
            // upstream's input is ended here, and the other direction goes on.
            if (n <= 0 || !sendAll(upstream, buffer, n, false)) {
                clientOpen = false;
                ::shutdown(upstream, SHUT_WR);
            }
        }
    }
    const std::lock_guard lock(m_mutex);
    m_openFds.erase(std::remove(m_openFds.begin(), m_openFds.end(), upstream), m_openFds.end());
    ::close(upstream);
}

} // namespace kavira::test
