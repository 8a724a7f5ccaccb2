/*
 * Signs and checks request parameters with MD5 over their values and a shared secret. Both verify
 * overloads and signature end in the digest template, which converts the keys to UTF-16, sorts by
 * them, and feeds the values followed by m_secret to the hash. The callers differ only in the
 * function that turns an entry into the text to hash, so the order and the place of the secret are
 * decided in one spot. The secret is set once and the methods are const, so calls share no
 * changing state.
 */
#include "Signing.h"

#include "Digest.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <numeric>
#include <openssl/evp.h>
#include <stdexcept>

namespace kavira::service {

namespace {
// UTF-8 to UTF-16 code units; malformed bytes become U+FFFD, as a UTF-16 string would hold them.
std::u16string toUtf16(const std::string& text)
{
    // Example: C3 A9 has a two-byte lead, giving cp = 3, then (3 << 6) | 0x29 = U+00E9.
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
        // A length still at 1 with the high bit set means a stray continuation byte or an
        // impossible lead byte.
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
        // Four-byte leads can encode up to 0x1FFFFF, hence the upper bound. Only one byte is
        // skipped, so the text after a broken sequence is still read: C3 41 gives U+FFFD and then
        // "A".
        if (!valid || cp > 0x10FFFF) {
            out += u'\uFFFD';
            i += 1;
            continue;
        }
        // Above the 16-bit range a character takes two units: U+1F600 less 0x10000 is 0xF600,
        // which gives D83D and DE00.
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
    // This differs from byte order: U+1F600 starts with D83D and so sorts before U+FF5E, although
    // its UTF-8 bytes are greater.
    return toUtf16(a) < toUtf16(b);
}

template <typename Entries, typename Value>
std::string Signing::digest(const Entries& entries, Value&& valueOf) const
{
    // Each key is converted once here, not again in every comparison of the sort.
    std::vector<std::u16string> keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries) {
        keys.push_back(toUtf16(entry.first));
    }
    // Sorting indexes leaves the entries in place. The sort is stable, so entries with equal keys
    // are hashed in the order they were given.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), Digest::md5(), nullptr) != 1) {
        throw std::runtime_error("digest computation failed");
    }
    for (std::size_t index : order) {
        // valueOf must return a view into the entry itself or into static text; a view into a copy
        // would dangle here.
        const std::string_view value = valueOf(entries[index]);
        EVP_DigestUpdate(context.get(), value.data(), value.size());
    }
    EVP_DigestUpdate(context.get(), m_secret.data(), m_secret.size());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), out, &length) != 1) {
        throw std::runtime_error("digest computation failed");
    }
    return Digest::hex(out, length);
}

std::string Signing::signature(const Params& params) const
{
    // Example: b absent and a = "1" hash as "1null" followed by the secret.
    return digest(params, [](const auto& entry) -> std::string_view {
        return entry.second ? std::string_view(*entry.second) : std::string_view("null");
    });
}

namespace {
std::string lowerCase(const std::string& sign)
{
    std::string given = sign;
    // The lambda takes unsigned char because std::tolower is undefined for negative values.
    std::transform(given.begin(), given.end(), given.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return given;
}
} // namespace

bool Signing::verify(const Params& params, const std::string& sign) const
{
    return Digest::constantTimeEquals(signature(params), lowerCase(sign));
}

bool Signing::verify(const std::vector<std::pair<std::string, std::string>>& values,
                     const std::string& sign) const
{
    const std::string given = lowerCase(sign);
    const auto asSent = [](const auto& entry) -> std::string_view { return entry.second; };
    if (Digest::constantTimeEquals(digest(values, asSent), given)) {
        return true;
    }
    // Without an empty value the second digest would equal the first, so it is skipped. With a =
    // "" and b = "2" the first try hashes "2" and the second "null2", each followed by the secret;
    // all empty values switch together.
    const bool anyEmpty =
        std::any_of(values.begin(), values.end(), [](const auto& e) { return e.second.empty(); });
    const auto emptyAsNull = [](const auto& entry) -> std::string_view {
        return entry.second.empty() ? std::string_view("null") : std::string_view(entry.second);
    };
    return anyEmpty && Digest::constantTimeEquals(digest(values, emptyAsNull), given);
}

} // namespace kavira::service
