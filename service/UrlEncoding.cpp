/*
 * Decodes in a single pass, so the result of one escape is not decoded again: "%2541" gives "%41".
 */
#include "UrlEncoding.h"

namespace kavira::service {

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
} // namespace

std::string UrlEncoding::decode(std::string_view text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Bytes that stand for themselves are copied as one run.
        std::size_t run = i;
        while (run < text.size() && text[run] != '%' && !(plusIsSpace && text[run] == '+')) {
            ++run;
        }
        out.append(text.data() + i, run - i);
        i = run;
        if (i == text.size()) {
            break;
        }
        const char c = text[i];
        // "%2F" gives 2 * 16 + 15 = 47, a "/". In "%4" the second digit is missing, so the "%" is
        // copied alone and the "4" follows with the next run.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 3;
        } else {
            // A "+" gets here only when plusIsSpace is set; otherwise the run above has copied it.
            out += c == '+' ? ' ' : c;
            ++i;
        }
    }
    return out;
}

} // namespace kavira::service
