#include "HeaderGuard.h"

#include <cstring>

namespace kavira::service {

HeaderGuard::HeaderGuard(Limits limits) : m_limits(limits) {}

std::size_t HeaderGuard::maxHeadBytes(const Limits& limits)
{
    // The request line with its line end, the header lines, and the final empty line.
    return limits.requestLine + 2 + limits.headerBytes + 2;
}

void HeaderGuard::reset()
{
    *this = HeaderGuard(m_limits);
}

HeaderGuard::Verdict HeaderGuard::endLine()
{
    if (m_lines == 0) {
        // An empty line before the request line is not a request.
        if (m_lineLength == 0) {
            return Verdict::Malformed;
        }
    } else if (m_lineLength == 0) {
        return Verdict::Complete;
    } else {
        m_headerBytes += m_lineLength + 2;
        if (m_lines > m_limits.headerLines || m_headerBytes > m_limits.headerBytes) {
            return Verdict::HeaderTooLarge;
        }
    }
    ++m_lines;
    m_lineLength = 0;
    m_lineStart = true;
    return Verdict::NeedMore;
}

HeaderGuard::Verdict HeaderGuard::feed(std::string_view data)
{
    std::size_t i = 0;
    while (i < data.size() && m_verdict == Verdict::NeedMore) {
        const char c = data[i];
        if (m_afterCr) {
            ++i;
            ++m_fed;
            m_afterCr = false;
            if (c != '\n') {
                m_verdict = Verdict::Malformed; // a carriage return must start a line end
                break;
            }
            m_verdict = endLine();
            if (m_verdict == Verdict::Complete) {
                m_headLength = m_fed;
            }
            continue;
        }
        if (c == '\r') {
            ++i;
            ++m_fed;
            m_afterCr = true;
            continue;
        }
        if (c == '\n') {
            m_verdict = Verdict::Malformed; // a line feed without its carriage return
            break;
        }
        if (m_lineStart && m_lines > 0 && (c == ' ' || c == '\t')) {
            m_verdict = Verdict::Malformed; // a folded continuation of the previous line
            break;
        }
        // The rest of the line up to its end (or of the data) is taken at once.
        const char* begin = data.data() + i;
        std::size_t run = data.size() - i;
        if (const void* cr = std::memchr(begin, '\r', run)) {
            run = static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
        }
        if (const void* lf = std::memchr(begin, '\n', run)) {
            run = static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
        }
        m_lineStart = false;
        const std::size_t limit = m_lines == 0 ? m_limits.requestLine : m_limits.headerLine;
        if (m_lineLength + run > limit) {
            m_verdict = m_lines == 0 ? Verdict::RequestLineTooLong : Verdict::HeaderTooLarge;
            break;
        }
        m_lineLength += run;
        m_fed += run;
        i += run;
    }
    return m_verdict;
}

} // namespace kavira::service
