/*
 * Takes a multipart/form-data body in pieces of whatever size and passes its parts to a Handler as
 * they arrive. boundaryOf() gets the boundary for the constructor; then come write() for each
 * piece and finish() once at the end. write() adds the piece to m_pending and runs the step for
 * m_state until a step needs more bytes: preamble, delimiter line, headers, content and back to
 * the delimiter line, until the closing delimiter leads to the epilogue. For a complete part the
 * handler sees beginPart(), partData() zero or more times, then endPart(). A failure is final.
 */
#include "MultipartReader.h"

#include <cctype>

namespace kavira::service {

namespace {
constexpr std::size_t MaxBoundary = 70;
constexpr std::size_t MaxPadding = 64;

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The parameters after a media type or disposition type: `; key=value` or `; key="quoted \" value"`.
// Calls found(key, value) for each; false when the text is malformed.
template <typename F> bool forEachParameter(std::string_view text, F&& found)
{
    // The text name="a\"b"; filename=x calls found with name and a"b, then with filename and x.
    // Calls made before a malformed spot is met are not undone, so callers must check the result
    // before using what they gathered.
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ';')) {
            ++i;
        }
        if (i >= text.size()) {
            break;
        }
        const std::size_t keyStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != ';') {
            ++i;
        }
        const std::string_view key = trim(text.substr(keyStart, i - keyStart));
        if (i >= text.size() || text[i] == ';') {
            continue; // a parameter without a value: ignored
        }
        ++i; // '='
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
        std::string value;
        if (i < text.size() && text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char c = text[i++];
                // A backslash takes the next character as it is, so an escaped quote does not end
                // the value.
                if (c == '\\' && i < text.size()) {
                    value += text[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed) {
                return false;
            }
        } else {
            const std::size_t valueStart = i;
            while (i < text.size() && text[i] != ';') {
                ++i;
            }
            value = std::string(trim(text.substr(valueStart, i - valueStart)));
        }
        found(key, std::move(value));
    }
    return true;
}
} // namespace

std::optional<std::string> MultipartReader::boundaryOf(std::string_view contentType)
{
    const auto semicolon = contentType.find(';');
    // With no semicolon, substr() takes the whole text, so a bare media type passes the comparison
    // and has to be ruled out separately: it cannot carry a boundary.
    if (!equalsNoCase(trim(contentType.substr(0, semicolon)), "multipart/form-data") ||
        semicolon == std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<std::string> boundary;
    const bool wellFormed =
        forEachParameter(contentType.substr(semicolon + 1), [&](std::string_view key, std::string value) {
            if (equalsNoCase(key, "boundary") && !boundary) {
                boundary = std::move(value);
            }
        });
    if (!wellFormed || !boundary || boundary->empty() || boundary->size() > MaxBoundary) {
        return std::nullopt;
    }
    for (char c : *boundary) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
            return std::nullopt;
        }
    }
    return boundary;
}

// The line end belongs to the delimiter, not to the part's content: for the boundary abc,
// m_delimiter is CRLF and --abc, 7 bytes.
MultipartReader::MultipartReader(std::string boundary, Handler& handler, Limits limits)
    : m_delimiter("\r\n--" + boundary), m_handler(handler), m_limits(limits),
      // The first delimiter may open the body without a line end before it.
      m_pending("\r\n")
{}

// Keeps the first reason and returns false, so callers can return its result directly.
bool MultipartReader::fail(std::string reason)
{
    if (m_state != State::Failed) {
        m_state = State::Failed;
        m_error = std::move(reason);
    }
    return false;
}

bool MultipartReader::write(std::string_view data)
{
    if (m_state == State::Failed) {
        return false;
    }
    // Whatever follows the closing delimiter is ignored.
    if (m_state == State::Epilogue) {
        return true;
    }
    m_pending.append(data);
    bool progress = true;
    // A step returns true when another may follow at once, and false both for a failure and for a
    // lack of bytes; m_state tells the two apart at the end.
    while (progress) {
        switch (m_state) {
        case State::Preamble:
            progress = stepBody(false);
            break;
        case State::Content:
            progress = stepBody(true);
            break;
        case State::AfterDelimiter:
            progress = stepAfterDelimiter();
            break;
        case State::Headers:
            progress = stepHeaders();
            break;
        case State::Epilogue:
            m_offset = m_pending.size();
            progress = false;
            break;
        case State::Failed:
            return false;
        }
    }
    // The steps only move m_offset; used bytes are removed here in one go. The handler's views
    // point into m_pending, so they do not hold after this.
    m_pending.erase(0, m_offset);
    m_offset = 0;
    return m_state != State::Failed;
}

bool MultipartReader::finish()
{
    if (m_state == State::Failed) {
        return false;
    }
    if (m_state != State::Epilogue) {
        return fail("the body ends before the closing delimiter");
    }
    return true;
}

bool MultipartReader::stepBody(bool deliver)
{
    const std::size_t found = m_pending.find(m_delimiter, m_offset);
    if (found != std::string::npos) {
        // An empty part gives no partData() call, just endPart().
        if (deliver && found > m_offset &&
            !m_handler.partData(std::string_view(m_pending).substr(m_offset, found - m_offset))) {
            return fail("a part was refused");
        }
        m_offset = found + m_delimiter.size();
        if (deliver && !m_handler.endPart()) {
            return fail("a part was refused");
        }
        m_state = State::AfterDelimiter;
        return true;
    }
    // The last bytes may be the start of a delimiter: they wait for the next piece.
    const std::size_t keep = m_delimiter.size() - 1;
    // For a 7-byte delimiter, keep is 6: of 20 unread bytes 14 are delivered and 6 stay, enough
    // for a delimiter missing its last byte.
    if (m_pending.size() > m_offset + keep) {
        const std::size_t safe = m_pending.size() - keep;
        if (deliver && !m_handler.partData(std::string_view(m_pending).substr(m_offset, safe - m_offset))) {
            return fail("a part was refused");
        }
        m_offset = safe;
    }
    return false;
}

bool MultipartReader::stepAfterDelimiter()
{
    // Two bytes are needed to tell the closing -- from a line end.
    if (m_pending.size() - m_offset < 2) {
        return false;
    }
    if (m_pending.compare(m_offset, 2, "--") == 0) {
        m_state = State::Epilogue;
        m_offset = m_pending.size();
        return false;
    }
    std::size_t i = m_offset;
    while (i < m_pending.size() && (m_pending[i] == ' ' || m_pending[i] == '\t')) {
        ++i;
    }
    // Checked before waiting for more, so an endless run of blanks cannot fill m_pending.
    if (i - m_offset > MaxPadding) {
        return fail("malformed delimiter line");
    }
    if (m_pending.size() - i < 2) {
        return false;
    }
    if (m_pending.compare(i, 2, "\r\n") != 0) {
        return fail("malformed delimiter line");
    }
    m_offset = i + 2;
    m_state = State::Headers;
    return true;
}

bool MultipartReader::stepHeaders()
{
    // Caught before the search below, which would look past this empty line and take content for
    // headers.
    if (m_pending.size() - m_offset >= 2 && m_pending.compare(m_offset, 2, "\r\n") == 0) {
        return fail("a part without headers");
    }
    const std::size_t end = m_pending.find("\r\n\r\n", m_offset);
    if (end == std::string::npos) {
        // Without this, a header block that never ends would be collected without bound.
        if (m_pending.size() - m_offset > m_limits.partHeaderBytes) {
            return fail("part headers too large");
        }
        return false;
    }
    if (end - m_offset > m_limits.partHeaderBytes) {
        return fail("part headers too large");
    }
    // With a limit of 3, the fourth part fails before the handler hears of it.
    if (++m_parts > m_limits.parts) {
        return fail("too many parts");
    }
    const std::string block = m_pending.substr(m_offset, end - m_offset);
    m_offset = end + 4;
    if (!parseHeaders(block)) {
        return false;
    }
    m_state = State::Content;
    return true;
}

// Each line must have a colon, but only Content-Disposition is used, and it must occur exactly
// once. beginPart() is called after the last line, so a malformed header anywhere in the block
// keeps the part from the handler.
bool MultipartReader::parseHeaders(std::string_view block)
{
    Part part;
    bool named = false;
    std::size_t start = 0;
    while (start <= block.size()) {
        auto end = block.find("\r\n", start);
        if (end == std::string_view::npos) {
            end = block.size();
        }
        const std::string_view line = block.substr(start, end - start);
        // For the last line this goes 2 past the end of the block, which ends the loop.
        start = end + 2;
        // Folded headers, whose next line starts with a blank, are refused rather than joined.
        if (line.empty() || line.front() == ' ' || line.front() == '\t') {
            return fail("malformed part header");
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return fail("malformed part header");
        }
        if (!equalsNoCase(trim(line.substr(0, colon)), "content-disposition")) {
            continue;
        }
        if (named) {
            return fail("Content-Disposition given twice");
        }
        const std::string_view value = line.substr(colon + 1);
        const auto semicolon = value.find(';');
        if (!equalsNoCase(trim(value.substr(0, semicolon)), "form-data") ||
            semicolon == std::string_view::npos) {
            return fail("a part that is not form data");
        }
        std::optional<std::string> name;
        const bool wellFormed =
            forEachParameter(value.substr(semicolon + 1), [&](std::string_view key, std::string text) {
                // The first name and the first filename count. A missing filename leaves fileName
                // unset, while a missing name fails the part.
                if (equalsNoCase(key, "name") && !name) {
                    name = std::move(text);
                } else if (equalsNoCase(key, "filename") && !part.fileName) {
                    part.fileName = std::move(text);
                }
            });
        if (!wellFormed || !name) {
            return fail("a part without a name");
        }
        part.name = std::move(*name);
        named = true;
    }
    if (!named) {
        return fail("a part without Content-Disposition");
    }
    if (!m_handler.beginPart(part)) {
        return fail("a part was refused");
    }
    return true;
}

} // namespace kavira::service
