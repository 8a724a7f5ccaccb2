/*
 * Computes MD5 and SHA-256 digests as lower-case hex text with OpenSSL. Each algorithm is looked
 * up once and shared by all threads, while the context that does the hashing belongs to one
 * thread, so no lock is needed around a digest.
 */
#include "Digest.h"

#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <stdexcept>

namespace kavira::service {

namespace {
const EVP_MD* fetch(const char* name)
{
    // Kept for the life of the process.
    const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) {
        throw std::runtime_error(std::string("digest ") + name + " is not available");
    }
    return md;
}

std::string hexDigest(const EVP_MD* md, std::string_view data)
{
    // One context per thread, set up again for each digest: making and freeing one costs more than
    // hashing a token.
    thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                                       &EVP_MD_CTX_free);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The init step clears what the previous digest left in the context, also after one that
    // failed halfway.
    if (!context || EVP_DigestInit_ex2(context.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), out, &length) != 1) {
        throw std::runtime_error("digest computation failed");
    }
    return Digest::hex(out, length);
}
} // namespace

const EVP_MD* Digest::md5()
{
    // The language runs this initialisation once even when threads race for it; if fetch() throws,
    // the next call tries again.
    static const EVP_MD* const md = fetch("MD5");
    return md;
}

const EVP_MD* Digest::sha256()
{
    static const EVP_MD* const md = fetch("SHA256");
    return md;
}

std::string Digest::hex(const unsigned char* bytes, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text(length * 2, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xa7 gives "a", then "7".
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return text;
}

std::string Digest::md5Hex(std::string_view data)
{
    return hexDigest(md5(), data);
}

std::string Digest::sha256Hex(std::string_view data)
{
    return hexDigest(sha256(), data);
}

bool Digest::constantTimeEquals(std::string_view a, std::string_view b)
{
    // CRYPTO_memcmp needs equal lengths, so the sizes are compared first. Its running time does
    // not show where the contents differ, as an ordinary comparison would.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace kavira::service
