#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavira::service {

// A multipart/form-data body (RFC 7578) read piece by piece as it arrives: the handler learns of each
// part's name when its headers are complete and then receives its content in pieces, so a large file
// part never has to be held in memory. Bounds: the number of parts and the size of each part's
// headers. After the closing delimiter the rest (the epilogue) is ignored.
class MultipartReader
{
public:
    struct Part
    {
        std::string name;
        std::optional<std::string> fileName;
    };

    class Handler
    {
    public:
        virtual ~Handler() = default;
        // Each returns false to stop reading the body (the reader then fails).
        virtual bool beginPart(const Part& part) = 0;
        virtual bool partData(std::string_view data) = 0;
        virtual bool endPart() = 0;
    };

    struct Limits
    {
        std::size_t parts = 64;
        std::size_t partHeaderBytes = 8 * 1024;
    };

    // The boundary parameter of a "multipart/form-data" Content-Type, unquoted; nothing when the type
    // is another one or the boundary is missing or not 1 to 70 characters.
    static std::optional<std::string> boundaryOf(std::string_view contentType);

    MultipartReader(std::string boundary, Handler& handler)
        : MultipartReader(std::move(boundary), handler, {})
    {}
    MultipartReader(std::string boundary, Handler& handler, Limits limits);

    // False once the body is malformed or the handler stopped; error() says why.
    bool write(std::string_view data);
    // At the end of the body: true when the closing delimiter was read.
    bool finish();
    const std::string& error() const { return m_error; }

private:
    enum class State
    {
        Preamble,       // before the first delimiter: ignored
        AfterDelimiter, // "--" ends the body, a line end starts a part
        Headers,
        Content,
        Epilogue, // after the closing delimiter: ignored
        Failed,
    };

    bool fail(std::string reason);
    // Each consumes from m_pending at m_offset; false when more bytes are needed (or on failure).
    bool stepBody(bool deliver);
    bool stepAfterDelimiter();
    bool stepHeaders();
    bool parseHeaders(std::string_view block);

    std::string m_delimiter; // CRLF "--" boundary
    Handler& m_handler;
    Limits m_limits;
    State m_state = State::Preamble;
    std::string m_pending;
    std::size_t m_offset = 0;
    std::size_t m_parts = 0;
    std::string m_error;
};

} // namespace kavira::service
