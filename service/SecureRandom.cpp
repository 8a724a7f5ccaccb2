/*
 * Draws random bytes from OpenSSL and turns them into text. bytes() is the single source: hex()
 * spells each of its bytes as two digits, while digits() and alphanumeric() map them onto an
 * alphabet through fromAlphabet(). A failed draw throws, so no caller receives a partly filled
 * value.
 */
#include "SecureRandom.h"

#include <openssl/rand.h>
#include <stdexcept>

namespace kavira::service {

namespace {
// Uniform choice from an alphabet by rejection sampling, so no symbol is favoured.
std::string fromAlphabet(std::size_t count, std::string_view alphabet)
{
    // The largest multiple of the alphabet size within 256: for ten digits it is 250, so bytes 250
    // to 255 are dropped. Kept, they would make the digits 0 to 5 more frequent.
    const unsigned limit = 256 - (256 % alphabet.size());
    std::string out;
    out.reserve(count);
    while (out.size() < count) {
        const std::string pool = SecureRandom::bytes(count * 2);
        for (unsigned char b : pool) {
            if (b < limit && out.size() < count) {
                out += alphabet[b % alphabet.size()];
            }
        }
    }
    return out;
}
} // namespace

std::string SecureRandom::bytes(std::size_t count)
{
    std::string out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        throw std::runtime_error("the system's random source failed");
    }
    return out;
}

std::string SecureRandom::hex(std::size_t byteCount)
{
    static const char digitsText[] = "0123456789abcdef";
    const std::string raw = bytes(byteCount);
    std::string out;
    out.reserve(byteCount * 2);
    for (unsigned char b : raw) {
        out += digitsText[b >> 4];
        out += digitsText[b & 0x0f];
    }
    return out;
}

std::string SecureRandom::digits(std::size_t count)
{
    return fromAlphabet(count, "0123456789");
}

std::string SecureRandom::alphanumeric(std::size_t count)
{
    return fromAlphabet(count, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
}

} // namespace kavira::service
