/*
 * Decides whether a text may serve as an account's address and derives the key that addresses are
 * compared by. isAcceptable() makes the cheap length and @ checks first and leaves the decoding to
 * isUtf8(). key() checks nothing itself.
 */
#include "EmailAddress.h"

namespace kavira::service {

bool EmailAddress::isAcceptable(const std::string& address)
{
    if (address.size() < 3 || address.size() > 254) {
        return false;
    }
    // The last @ splits the address. The shortest one that passes is "a@b": at is 1 and at + 1 is
    // 2, below the size 3.
    const auto at = address.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == address.size()) {
        return false;
    }
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        // No controls (line breaks would forge mail headers), no angle brackets (they delimit SMTP paths).
        if (u < 0x20 || u == 0x7f || c == '<' || c == '>') {
            return false;
        }
    }
    // The search starts at the @, so "a b@c" passes and "a@b c" does not.
    return address.find(' ', at) == std::string::npos && isUtf8(address);
}

bool EmailAddress::isUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t codePoint = 0;
        char32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Bytes C0 AF decode to 0x2F, below the smallest two-byte value 0x80, and are refused as
        // overlong.
        if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string EmailAddress::key(const std::string& address)
{
    std::string key = address;
    for (char& c : key) {
        // Only ASCII letters change: the bytes of longer UTF-8 sequences are 0x80 or above, so a
        // well-formed address gives a well-formed key.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

} // namespace kavira::service
