#pragma once

// A scripted HTTP server for the wire-form tests: cpp-httplib on 127.0.0.1 with a free port, on
// background threads. It records every request (method, path, raw query, headers, the multipart
// parts in order) and answers with the scripted replies in turn, then with an accepted envelope.

#include <QString>

#include <condition_variable>
#include <deque>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavira::test {

struct RecordedPart
{
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

struct RecordedRequest
{
    std::string method;
    std::string path;
    // The query exactly as it came, without "?"; empty when there is none.
    std::string rawQuery;
    httplib::Headers headers;
    std::vector<RecordedPart> parts;

    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
    std::vector<std::string> partNames() const;
    const RecordedPart* part(const std::string& name) const;
};

struct ScriptedReply
{
    enum class Kind
    {
        Respond,
        // Headers announcing a longer body, part of it, then the connection closes.
        CutOffBody,
        // No answer at all until the server is released or stopped.
        Hang,
        // Headers and part of the body, then nothing until the server is released or stopped.
        StallBody,
    };
    Kind kind = Kind::Respond;
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body = R"({"error_code":0,"error_message":null,"data":{}})";
    httplib::Headers headers;
    // Wait this long before answering.
    int delayMs = 0;

    static ScriptedReply json(std::string body, int status = 200);
};

class FakeServer
{
public:
    FakeServer();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:PORT/"
    QString baseUrl() const;

    void script(ScriptedReply reply);
    std::vector<RecordedRequest> requests() const;
    // Lets every hanging handler return.
    void release();

private:
    // Blocks the calling handler thread until release().
    void waitForRelease();
    void handle(const httplib::Request& request, httplib::Response& response,
                std::vector<RecordedPart> parts);

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_isReleased = false;
    std::deque<ScriptedReply> m_replies;
    std::vector<RecordedRequest> m_requests;
};

} // namespace kavira::test
