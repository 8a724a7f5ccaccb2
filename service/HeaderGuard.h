#pragma once

#include <cstddef>
#include <string_view>

namespace kavira::service {

// Watches the head of a request (request line and header lines) while it arrives, so that an oversized
// or malformed head is refused as soon as it shows, not once the HTTP parser has buffered all of it:
// the request line, each header line, the number of header lines and their total size are bounded, and
// folded header lines (a line starting with a space or tab) are refused. Feed the bytes in the order
// they arrive; the verdict stays once given.
class HeaderGuard
{
public:
    struct Limits
    {
        std::size_t requestLine = 1024 * 1024 + 64; // a fetch names hundreds of records in its URL
        std::size_t headerLine = 8 * 1024;
        std::size_t headerLines = 100;
        std::size_t headerBytes = 64 * 1024; // all header lines together, line ends included
    };

    enum class Verdict
    {
        NeedMore,
        Complete,           // the empty line that ends the head has arrived
        RequestLineTooLong, // HTTP 414
        HeaderTooLarge,     // HTTP 431: a line too long, too many lines, or too many bytes
        Malformed,          // HTTP 400: a bare line feed, a folded line, or an empty request line
    };

    HeaderGuard() : HeaderGuard(Limits{}) {}
    explicit HeaderGuard(Limits limits);

    // Looks at the next bytes of the connection. Once Complete, headLength() tells how many of all the
    // bytes fed belong to the head; bytes after it are not looked at.
    Verdict feed(std::string_view data);
    Verdict verdict() const { return m_verdict; }
    std::size_t headLength() const { return m_headLength; }
    // Ready for the next request on the same connection.
    void reset();

    // The largest head these limits let through, for the parser's own limit.
    static std::size_t maxHeadBytes(const Limits& limits);

private:
    Verdict endLine();

    Limits m_limits;
    Verdict m_verdict = Verdict::NeedMore;
    std::size_t m_fed = 0;         // bytes looked at so far
    std::size_t m_headLength = 0;  // set once Complete
    std::size_t m_lineLength = 0;  // bytes of the current line, without its line end
    std::size_t m_lines = 0;       // lines ended so far, the request line included
    std::size_t m_headerBytes = 0; // bytes of the header lines ended so far
    bool m_afterCr = false;        // the last byte was a carriage return
    bool m_lineStart = true;       // no byte of the current line yet
};

} // namespace kavira::service
