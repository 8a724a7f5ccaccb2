#include "Signing.h"

#include "Digest.h"

#include <algorithm>
#include <cctype>

namespace kavira::service {

namespace {
// UTF-8 to UTF-16 code units; malformed bytes become U+FFFD, as a UTF-16 string would hold them.
std::u16string toUtf16(const std::string& text)
{
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        std::size_t length = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6) {
            length = 2;
            cp = c & 0x1F;
        } else if ((c >> 4) == 0xE) {
            length = 3;
            cp = c & 0x0F;
        } else if ((c >> 3) == 0x1E) {
            length = 4;
            cp = c & 0x07;
        }
        bool valid = length > 1 || c < 0x80;
        if (length > 1) {
            if (i + length > text.size()) {
                valid = false;
            } else {
                for (std::size_t k = 1; k < length; ++k) {
                    const auto next = static_cast<unsigned char>(text[i + k]);
                    if ((next >> 6) != 0x2) {
                        valid = false;
                        break;
                    }
                    cp = (cp << 6) | (next & 0x3F);
                }
            }
        }
        if (!valid || cp > 0x10FFFF) {
            out += u'\uFFFD';
            i += 1;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += length;
    }
    return out;
}
} // namespace

Signing::Signing(std::string secret) : m_secret(std::move(secret)) {}

bool Signing::keyLess(const std::string& a, const std::string& b)
{
    return toUtf16(a) < toUtf16(b);
}

std::string Signing::signature(Params params) const
{
    std::stable_sort(params.begin(), params.end(),
                     [](const auto& x, const auto& y) { return keyLess(x.first, y.first); });
    std::string input;
    for (const auto& [key, value] : params) {
        input += value ? *value : std::string("null");
    }
    input += m_secret;
    return Digest::md5Hex(input);
}

bool Signing::verify(const Params& params, const std::string& sign) const
{
    std::string given = sign;
    std::transform(given.begin(), given.end(), given.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return Digest::constantTimeEquals(signature(params), given);
}

} // namespace kavira::service
