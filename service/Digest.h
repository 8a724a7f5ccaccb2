#pragma once

#include <cstddef>
#include <openssl/types.h>
#include <string>
#include <string_view>

namespace kavira::service {

class Digest
{
public:
    static std::string md5Hex(std::string_view data);
    static std::string sha256Hex(std::string_view data);
    // The algorithms, looked up once: EVP_md5() and EVP_sha256() make OpenSSL 3 look them up again on
    // every use, which costs more than hashing a short text.
    static const EVP_MD* md5();
    static const EVP_MD* sha256();
    // Lower-case hex of a digest's bytes.
    static std::string hex(const unsigned char* bytes, std::size_t length);
    // Equal-length inputs are compared in constant time (CRYPTO_memcmp).
    static bool constantTimeEquals(std::string_view a, std::string_view b);
};

} // namespace kavira::service
