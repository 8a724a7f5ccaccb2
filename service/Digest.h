#pragma once

#include <string>
#include <string_view>

namespace kavira::service {

class Digest
{
public:
    static std::string md5Hex(std::string_view data);
    static std::string sha256Hex(std::string_view data);
    // Equal-length inputs are compared in constant time (CRYPTO_memcmp).
    static bool constantTimeEquals(std::string_view a, std::string_view b);
};

} // namespace kavira::service
