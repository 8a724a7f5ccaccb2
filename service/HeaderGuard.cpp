#include "HeaderGuard.h"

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
    for (std::size_t i = 0; i < data.size() && m_verdict == Verdict::NeedMore; ++i) {
        const char c = data[i];
        ++m_fed;
        if (m_afterCr) {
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
        m_lineStart = false;
        ++m_lineLength;
        if (m_lines == 0 && m_lineLength > m_limits.requestLine) {
            m_verdict = Verdict::RequestLineTooLong;
        } else if (m_lines > 0 && m_lineLength > m_limits.headerLine) {
            m_verdict = Verdict::HeaderTooLarge;
        }
    }
    return m_verdict;
}

} // namespace kavira::service
