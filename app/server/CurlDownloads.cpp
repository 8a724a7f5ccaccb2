#include "server/CurlDownloads.h"

#include <QPromise>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <pthread.h>
#include <string_view>
#include <unistd.h>

namespace kavira {

namespace {

using Clock = std::chrono::steady_clock;

// What curl reads from a socket at once (its default is 16 KiB): a 100 KB file then takes two
// reads. Below malloc's threshold for a mapping of its own, and the handles that hold it are kept
// for the next transfers, so a file costs no allocation of it.
constexpr long kReceiveBuffer = 64 * 1024;
// Idle handles kept for the next transfers (more than the transfers usually in flight).
constexpr size_t kIdleHandlesKept = 16;
// The transfer thread wakes at least this often while transfers run (time-outs are checked then,
// and at every event); with none it sleeps until handed one (or curl's own timers fall due).
constexpr std::chrono::milliseconds kLongestWait{1000};
constexpr std::chrono::milliseconds kIdleWait{std::chrono::hours(1)};

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

TransportFailure failure(TransportFailure::Kind kind, bool hasReply, QString message)
{
    return TransportFailure{kind, hasReply, std::nullopt, std::move(message)};
}

TransportFailure unreadable(QString message)
{
    return failure(TransportFailure::Kind::UnreadableReply, true, std::move(message));
}

// curl's own texts name no address (the error buffer would; it is not used).
QString textOf(CURLcode code)
{
    return QString::fromUtf8(curl_easy_strerror(code));
}

TransportFailure::Kind kindOf(CURLcode code, bool hasReply)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return hasReply ? TransportFailure::Kind::ReceiveTimeout : TransportFailure::Kind::ConnectTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return TransportFailure::Kind::ConnectionError;
    default:
        return TransportFailure::Kind::Other;
    }
}

// Errors that, once the status line and headers have arrived, mean that the body could not be had
// whole: the connection closed before its end or the framing of the body broke.
bool isBodyError(CURLcode code)
{
    return code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_BAD_CONTENT_ENCODING ||
           code == CURLE_HTTP2 || code == CURLE_HTTP2_STREAM || code == CURLE_WEIRD_SERVER_REPLY ||
           code == CURLE_GOT_NOTHING;
}

CurlDownloads::Result cancelled(bool hasReply)
{
    return {
        failure(TransportFailure::Kind::Cancelled, hasReply, QStringLiteral("the download was cancelled")),
        std::nullopt};
}

std::string systemError(int error)
{
    return std::strerror(error);
}

} // namespace

// One download, from start() to its result. The fields below the caller's are the transfer
// thread's alone.
class CurlDownloads::Transfer
{
public:
    QByteArray url;
    std::string targetPath;
    std::string partPath;
    HttpExchange::Limits limits{};
    QPromise<Result> promise;

    CURL* easy = nullptr;
    bool added = false;
    int fd = -1;
    Clock::time_point started;
    Clock::time_point lastActivity; // the last byte of a reply (head or body) that arrived
    int redirects = 0;
    // Of the reply now arriving (a redirect starts a new one).
    bool hasReply = false;
    int status = 0;
    qint64 announced = -1;
    qint64 received = 0;
    bool tooLarge = false;
    int writeError = 0;
    // The last bytes of the body written so far (the first lastLength of them).
    std::array<char, BodyEnd::kLastBytes> last{};
    qsizetype lastLength = 0;

    void newReply()
    {
        hasReply = false;
        status = 0;
        announced = -1;
        received = 0;
        lastLength = 0;
    }

    void keepLast(const char* data, size_t length)
    {
        const auto size = static_cast<qsizetype>(length);
        if (size >= BodyEnd::kLastBytes) {
            std::memcpy(last.data(), data + size - BodyEnd::kLastBytes, BodyEnd::kLastBytes);
            lastLength = BodyEnd::kLastBytes;
            return;
        }
        // Fewer new bytes than are kept: the older ones move down to make room.
        const qsizetype keptOld = std::min(lastLength, BodyEnd::kLastBytes - size);
        std::memmove(last.data(), last.data() + lastLength - keptOld, static_cast<size_t>(keptOld));
        std::memcpy(last.data() + keptOld, data, length);
        lastLength = keptOld + size;
    }

    // When this transfer's inactivity time-out or deadline falls, whichever is first.
    Clock::time_point nextLimit() const
    {
        return std::min(lastActivity + limits.inactivity, started + limits.deadline);
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        auto& transfer = *static_cast<Transfer*>(self);
        const std::string_view line(data, size * count);
        transfer.lastActivity = Clock::now();
        if (startsWithNoCase(line, "HTTP/")) {
            // The status line of a reply (HTTP/1.x "HTTP/1.1 200 OK", HTTP/2 "HTTP/2 200").
            transfer.newReply();
            transfer.hasReply = true;
            const size_t space = line.find(' ');
            if (space != std::string_view::npos) {
                const std::string_view code = trimmed(line.substr(space + 1)).substr(0, 3);
                std::from_chars(code.data(), code.data() + code.size(), transfer.status);
            }
        } else if (startsWithNoCase(line, "Content-Length:")) {
            const std::string_view value = trimmed(line.substr(std::strlen("Content-Length:")));
            qint64 length = -1;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            transfer.announced = (error == std::errc() && end == value.data() + value.size()) ? length : -1;
        }
        return size * count;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        auto& transfer = *static_cast<Transfer*>(self);
        const size_t length = size * count;
        transfer.lastActivity = Clock::now();
        if (static_cast<qint64>(length) > transfer.limits.maxBodyBytes - transfer.received) {
            transfer.tooLarge = true;
            return 0; // anything but length ends the transfer
        }
        transfer.received += static_cast<qint64>(length);
        if (!isSuccess(transfer.status)) {
            return length; // counted, not kept
        }
        size_t written = 0;
        while (written < length) {
            const ssize_t n = ::write(transfer.fd, data + written, length - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                transfer.writeError = n < 0 ? errno : ENOSPC;
                return 0;
            }
            written += static_cast<size_t>(n);
        }
        transfer.keepLast(data, length);
        return length;
    }
};

namespace {

// The transfer thread's part: begins, ends and follows the transfers it was handed.
class TransferLoop
{
public:
    explicit TransferLoop(CURLM* multi) : m_multi(multi) {}
    ~TransferLoop()
    {
        for (CURL* easy : m_idle) {
            curl_easy_cleanup(easy);
        }
    }
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    bool begin(const std::shared_ptr<CurlDownloads::Transfer>& transfer)
    {
        transfer->started = transfer->lastActivity = Clock::now();
        transfer->fd = ::open(transfer->partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (transfer->fd < 0) {
            end(*transfer,
                {std::nullopt, "cannot write " + transfer->targetPath + ": " + systemError(errno)});
            return false;
        }
        transfer->easy = takeHandle();
        if (!transfer->easy) {
            end(*transfer,
                {failure(TransportFailure::Kind::Other, false, QStringLiteral("cannot start a download")),
                 std::nullopt});
            return false;
        }
        configure(*transfer);
        m_active.push_back(transfer);
        add(*transfer);
        return true;
    }

    // Runs the transfers until none is left to wait for now; returns how long to wait for the next event.
    std::chrono::milliseconds step()
    {
        int running = 0;
        curl_multi_perform(m_multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            void* self = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &self);
            done(*static_cast<CurlDownloads::Transfer*>(self), message->data.result);
        }
        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + (m_active.empty() ? kIdleWait : kLongestWait);
        // A copy: ending a transfer removes it from m_active.
        const auto active = m_active;
        for (const auto& transfer : active) {
            if (now >= transfer->started + transfer->limits.deadline) {
                end(*transfer, {failure(TransportFailure::Kind::ReceiveTimeout, transfer->hasReply,
                                        QStringLiteral("the exchange did not end within %1 ms")
                                            .arg(transfer->limits.deadline.count())),
                                std::nullopt});
            } else if (now >= transfer->lastActivity + transfer->limits.inactivity) {
                end(*transfer,
                    {failure(
                         TransportFailure::Kind::ReceiveTimeout, transfer->hasReply,
                         QStringLiteral("no byte moved for %1 ms").arg(transfer->limits.inactivity.count())),
                     std::nullopt});
            } else {
                next = std::min(next, transfer->nextLimit());
            }
        }
        long curlWait = -1;
        curl_multi_timeout(m_multi, &curlWait);
        auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - now) + std::chrono::milliseconds(1);
        if (curlWait >= 0) {
            wait = std::min(wait, std::chrono::milliseconds(curlWait));
        }
        return std::max(wait, std::chrono::milliseconds(0));
    }

    // Every transfer still running ends as cancelled (the engine stops).
    void cancelAll()
    {
        const auto active = m_active;
        for (const auto& transfer : active) {
            end(*transfer, cancelled(transfer->hasReply));
        }
    }

private:
    CURL* takeHandle()
    {
        if (m_idle.empty()) {
            return curl_easy_init();
        }
        CURL* easy = m_idle.back();
        m_idle.pop_back();
        return easy;
    }

    void giveBackHandle(CURL* easy)
    {
        if (m_idle.size() < kIdleHandlesKept) {
            curl_easy_reset(easy); // every option back to its default; buffers and caches stay
            m_idle.push_back(easy);
        } else {
            curl_easy_cleanup(easy);
        }
    }

    void configure(CurlDownloads::Transfer& transfer)
    {
        CURL* easy = transfer.easy;
        curl_easy_setopt(easy, CURLOPT_URL, transfer.url.constData());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // An empty proxy: none, whatever the environment's http_proxy and the like say.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, only to https (see done()).
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // A reply that announces more than the cap fails before any byte of it is written.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(transfer.limits.maxBodyBytes));
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlDownloads::Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlDownloads::Transfer::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    }

    void add(CurlDownloads::Transfer& transfer)
    {
        transfer.added = curl_multi_add_handle(m_multi, transfer.easy) == CURLM_OK;
        if (!transfer.added) {
            end(transfer,
                {failure(TransportFailure::Kind::Other, false, QStringLiteral("cannot start a download")),
                 std::nullopt});
        }
    }

    // A transfer that curl ended: a redirect to follow, a whole file, or a failure.
    void done(CurlDownloads::Transfer& transfer, CURLcode code)
    {
        if (transfer.writeError != 0) {
            end(transfer, {std::nullopt, "cannot write the download: " + systemError(transfer.writeError)});
            return;
        }
        if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            end(transfer, {unreadable(QStringLiteral("the reply is longer than the %1 bytes accepted")
                                          .arg(transfer.limits.maxBodyBytes)),
                           std::nullopt});
            return;
        }
        if (transfer.hasReply && transfer.status >= 300 && transfer.status <= 399) {
            char* location = nullptr;
            curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &location);
            if (location) {
                follow(transfer, location);
                return;
            }
        }
        if (transfer.hasReply && !isSuccess(transfer.status)) {
            end(transfer, {failure(TransportFailure::Kind::BadReply, true,
                                   QStringLiteral("the server replied with status %1").arg(transfer.status)),
                           std::nullopt});
            return;
        }
        if (code != CURLE_OK) {
            if (transfer.hasReply && isBodyError(code)) {
                end(transfer,
                    {unreadable(QStringLiteral("the reply's body could not be read whole: ") + textOf(code)),
                     std::nullopt});
            } else {
                // The system's own words where it has them ("Connection refused"), as Qt gives them.
                long systemCode = 0;
                curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &systemCode);
                const QString text = systemCode != 0
                                         ? QString::fromStdString(systemError(static_cast<int>(systemCode)))
                                         : textOf(code);
                end(transfer,
                    {failure(kindOf(code, transfer.hasReply), transfer.hasReply, text), std::nullopt});
            }
            return;
        }
        // With chunks the framing decides where the body ends; an announced length must agree.
        if (transfer.announced >= 0 && transfer.announced != transfer.received) {
            end(transfer, {unreadable(QStringLiteral("the reply ended after %1 of the %2 bytes it announced")
                                          .arg(transfer.received)
                                          .arg(transfer.announced)),
                           std::nullopt});
            return;
        }
        const int fd = std::exchange(transfer.fd, -1);
        if (::close(fd) != 0) {
            end(transfer, {std::nullopt, "cannot write " + transfer.targetPath + ": " + systemError(errno)});
            return;
        }
        if (transfer.partPath != transfer.targetPath &&
            std::rename(transfer.partPath.c_str(), transfer.targetPath.c_str()) != 0) {
            end(transfer, {std::nullopt, "cannot write " + transfer.targetPath + ": " + systemError(errno)});
            return;
        }
        end(transfer, {std::nullopt, std::nullopt,
                       BodyEnd{transfer.received, QByteArray(transfer.last.data(), transfer.lastLength)}});
    }

    void follow(CurlDownloads::Transfer& transfer, const char* location)
    {
        if (!startsWithNoCase(location, "https://")) {
            end(transfer, {failure(TransportFailure::Kind::RefusedRedirect, true,
                                   QStringLiteral("the server redirected to an address that is not https")),
                           std::nullopt});
            return;
        }
        if (++transfer.redirects > CurlDownloads::kMaxRedirects) {
            end(transfer, {failure(TransportFailure::Kind::Other, true, QStringLiteral("too many redirects")),
                           std::nullopt});
            return;
        }
        // The body of the redirect was dropped; the file starts again empty.
        if (::ftruncate(transfer.fd, 0) != 0 || ::lseek(transfer.fd, 0, SEEK_SET) != 0) {
            end(transfer, {std::nullopt, "cannot write " + transfer.targetPath + ": " + systemError(errno)});
            return;
        }
        curl_multi_remove_handle(m_multi, transfer.easy);
        transfer.added = false;
        transfer.url = QByteArray(location);
        transfer.newReply();
        curl_easy_setopt(transfer.easy, CURLOPT_URL, transfer.url.constData());
        add(transfer);
    }

    // Ends a transfer: a failed one leaves no file behind; its result goes to the awaiting thread.
    void end(CurlDownloads::Transfer& transfer, CurlDownloads::Result result)
    {
        if (transfer.easy) {
            if (transfer.added) {
                curl_multi_remove_handle(m_multi, transfer.easy);
            }
            giveBackHandle(transfer.easy);
            transfer.easy = nullptr;
            transfer.added = false;
        }
        if (transfer.fd >= 0) {
            ::close(std::exchange(transfer.fd, -1));
        }
        if (result.failure || result.localError) {
            ::unlink(transfer.partPath.c_str());
        }
        transfer.promise.addResult(std::move(result));
        transfer.promise.finish();
        const auto found = std::find_if(m_active.begin(), m_active.end(),
                                        [&transfer](const auto& held) { return held.get() == &transfer; });
        if (found != m_active.end()) {
            m_active.erase(found); // may free the transfer: the last use
        }
    }

    CURLM* m_multi;
    std::vector<std::shared_ptr<CurlDownloads::Transfer>> m_active;
    std::vector<CURL*> m_idle;
};

} // namespace

CurlDownloads& CurlDownloads::instance()
{
    static CurlDownloads downloads;
    return downloads;
}

CurlDownloads::~CurlDownloads()
{
    shutdown();
}

QFuture<CurlDownloads::Result> CurlDownloads::start(QByteArray url, QString writtenPath, QString targetPath,
                                                    HttpExchange::Limits limits)
{
    auto transfer = std::make_shared<Transfer>();
    transfer->url = std::move(url);
    transfer->targetPath = targetPath.toStdString();
    transfer->partPath = writtenPath.toStdString();
    transfer->limits = limits;
    transfer->promise.start();
    QFuture<Result> result = transfer->promise.future();
    {
        const std::lock_guard lock(m_mutex);
        if (!m_thread.joinable()) {
            static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
            (void)initialised;
            m_multi = curl_multi_init();
            m_stopping = false;
            m_thread = std::thread([this] { run(); });
        }
        m_incoming.push_back(transfer);
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    }
    return result;
}

void CurlDownloads::shutdown()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_thread.joinable()) {
            return;
        }
        m_stopping = true;
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    }
    m_thread.join();
    const std::lock_guard lock(m_mutex);
    // Handed over while the thread stopped: never begun.
    cancelIncoming();
    curl_multi_cleanup(static_cast<CURLM*>(m_multi));
    m_multi = nullptr;
    m_thread = std::thread();
}

void CurlDownloads::run()
{
    // A name that profilers and debuggers show (at most 15 characters).
    pthread_setname_np(pthread_self(), "CurlDownloads");
    auto* multi = static_cast<CURLM*>(m_multi);
    TransferLoop loop(multi);
    for (;;) {
        std::vector<std::shared_ptr<Transfer>> incoming;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) {
                break;
            }
            incoming.swap(m_incoming);
        }
        for (const auto& transfer : incoming) {
            loop.begin(transfer);
        }
        const std::chrono::milliseconds wait = loop.step();
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    loop.cancelAll();
}

void CurlDownloads::cancelIncoming()
{
    for (const auto& transfer : m_incoming) {
        transfer->promise.addResult(cancelled(false));
        transfer->promise.finish();
    }
    m_incoming.clear();
}

} // namespace kavira
