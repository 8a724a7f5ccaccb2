#include "Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <stdexcept>

namespace kavira::service {

namespace {
std::string hexDigest(const EVP_MD* md, std::string_view data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1) {
        throw std::runtime_error("digest computation failed");
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[out[i] >> 4];
        text += digits[out[i] & 0x0f];
    }
    return text;
}
} // namespace

std::string Digest::md5Hex(std::string_view data)
{
    return hexDigest(EVP_md5(), data);
}

std::string Digest::sha256Hex(std::string_view data)
{
    return hexDigest(EVP_sha256(), data);
}

bool Digest::constantTimeEquals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace kavira::service
