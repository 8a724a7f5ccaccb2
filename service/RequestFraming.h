#pragma once

#include <boost/beast/http/message.hpp>
#include <cstdint>
#include <string>

namespace kavira::service {

// How the body of a request is delimited and encoded, read strictly from its header: exactly one
// decimal Content-Length, or "Transfer-Encoding: chunked" alone (never both, never from HTTP/1.0), an
// optional "Expect: 100-continue", and a Content-Encoding of identity, gzip or deflate. Anything else
// is refused with the HTTP status to answer, and the connection must close after that answer: the
// end of the body cannot be known, so the bytes after the head must never be read as a request.
class RequestFraming
{
public:
    enum class Body
    {
        None,    // no body
        Length,  // Content-Length bytes
        Chunked, // chunked transfer coding
    };
    enum class Coding
    {
        Identity,
        Gzip,
        Deflate,
    };

    static RequestFraming inspect(const boost::beast::http::request_header<>& header);

    bool refused() const { return m_status != 0; }
    int status() const { return m_status; } // 400, 417, 415 or 501 when refused, 0 otherwise
    const std::string& reason() const { return m_reason; }
    Body body() const { return m_body; }
    std::uint64_t length() const { return m_length; } // for Body::Length
    bool expectsContinue() const { return m_expectContinue; }
    Coding coding() const { return m_coding; }

private:
    static RequestFraming refuse(int status, std::string reason);

    int m_status = 0;
    std::string m_reason;
    Body m_body = Body::None;
    std::uint64_t m_length = 0;
    bool m_expectContinue = false;
    Coding m_coding = Coding::Identity;
};

} // namespace kavira::service
