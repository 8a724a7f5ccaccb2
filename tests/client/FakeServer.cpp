/*
 * An HTTP server on a loopback port that records each GET or POST and answers with the next
 * scripted reply. Tests queue replies with script() and read back what arrived with requests(),
 * while handle() runs on the server's own threads; m_mutex guards the replies, the recorded
 * requests and the release flag. Hanging and stalled replies wait until release() or for 30
 * seconds.
 */
#include "FakeServer.h"

#include <chrono>
#include <stdexcept>

namespace kavira::test {

// An absent header and an empty one both give an empty string.
std::string RecordedRequest::header(const std::string& name) const
{
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

std::vector<std::string> RecordedRequest::partNames() const
{
    std::vector<std::string> names;
    for (const RecordedPart& part : parts) {
        names.push_back(part.name);
    }
    return names;
}

// Gives the first part of that name, or null. The pointer leads into this request's parts, so keep
// the request alive: requests() returns copies, and a pointer taken from a temporary one dangles.
const RecordedPart* RecordedRequest::part(const std::string& name) const
{
    for (const RecordedPart& part : parts) {
        if (part.name == name) {
            return &part;
        }
    }
    return nullptr;
}

ScriptedReply ScriptedReply::json(std::string body, int status)
{
    ScriptedReply reply;
    reply.body = std::move(body);
    reply.status = status;
    return reply;
}

FakeServer::FakeServer()
{
    // Several threads, so that a hanging reply holds up one of them while other requests are still
    // answered.
    m_server.new_task_queue = [] { return new httplib::ThreadPool(4); };
    // One request per connection: stopping then never waits for an idle keep-alive connection.
    m_server.set_keep_alive_max_count(1);
    m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response, {});
    });
    m_server.Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) {
        std::vector<RecordedPart> parts;
        if (request.is_multipart_form_data()) {
            reader(
                [&parts](const httplib::MultipartFormData& header) {
                    parts.push_back({header.name, header.filename, header.content_type, {}});
                    return true;
                },
                [&parts](const char* data, size_t length) {
                    // The header callback runs before its part's data, so the last part is the one
                    // being filled; data may come in several pieces.
                    parts.back().content.append(data, length);
                    return true;
                });
        } else {
            std::string body;
            reader([&body](const char* data, size_t length) {
                body.append(data, length);
                return true;
            });
            // A body that is not multipart is recorded as a single part with this made-up name,
            // even when it is empty.
            parts.push_back({"(body)", {}, {}, body});
        }
        handle(request, response, std::move(parts));
    });
    // Binding before the thread starts makes the port known, and a failure can still be thrown
    // from the constructor.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        throw std::runtime_error("the fake server cannot bind to 127.0.0.1");
    }
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Once the constructor returns, the server is accepting requests, and the destructor's stop()
    // meets a running server.
    while (!m_server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakeServer::~FakeServer()
{
    // Must come first: a handler still waiting for the release would hold up the shutdown for as
    // long as 30 seconds.
    release();
    m_server.stop();
    m_thread.join();
}

QString FakeServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

void FakeServer::script(ScriptedReply reply)
{
    const std::lock_guard lock(m_mutex);
    m_replies.push_back(std::move(reply));
}

std::vector<RecordedRequest> FakeServer::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void FakeServer::release()
{
    {
        const std::lock_guard lock(m_mutex);
        // Stays set, so replies that hang or stall after this no longer wait.
        m_isReleased = true;
    }
    m_released.notify_all();
}

void FakeServer::waitForRelease()
{
    std::unique_lock lock(m_mutex);
    m_released.wait_for(lock, std::chrono::seconds(30), [this] { return m_isReleased; });
}

void FakeServer::handle(const httplib::Request& request, httplib::Response& response,
                        std::vector<RecordedPart> parts)
{
    ScriptedReply reply;
    {
        std::unique_lock lock(m_mutex);
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.path = request.path;
        const auto question = request.target.find('?');
        // The query exactly as sent, not decoded: "/a?x=%20" gives "x=%20".
        recorded.rawQuery =
            question == std::string::npos ? std::string() : request.target.substr(question + 1);
        recorded.headers = request.headers;
        recorded.parts = std::move(parts);
        m_requests.push_back(std::move(recorded));
        // With no reply scripted, the default ScriptedReply is used. The request is already
        // recorded by then, so a test can see it even while its reply hangs.
        if (!m_replies.empty()) {
            reply = std::move(m_replies.front());
            m_replies.pop_front();
        }
        if (reply.kind == ScriptedReply::Kind::Hang) {
            // Waiting gives up the mutex, so other requests, script() and release() can go on
            // meanwhile.
            m_released.wait_for(lock, std::chrono::seconds(30), [this] { return m_isReleased; });
            response.status = 503;
            return;
        }
    }
    if (reply.delayMs > 0) {
        // Slept outside the lock, so a delayed reply does not hold up the others.
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
        response.set_header(name, value);
    }
    if (reply.kind == ScriptedReply::Kind::CutOffBody || reply.kind == ScriptedReply::Kind::StallBody) {
        const std::string part = reply.body.substr(0, reply.body.size() / 2);
        const bool stall = reply.kind == ScriptedReply::Kind::StallBody;
        // The full length is announced but only half is sent: for a 10-byte body, 5 bytes arrive.
        // The half is captured by value because the provider runs after this method has returned
        // and its reply is gone.
        response.set_content_provider(reply.body.size(), reply.contentType,
                                      [this, part, stall](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset == 0) {
                                              sink.write(part.data(), part.size());
                                          }
                                          if (stall) {
                                              waitForRelease();
                                          }
                                          return false; // ends the connection with the body incomplete
                                      });
        return;
    }
    response.set_content(reply.body, reply.contentType);
}

} // namespace kavira::test
