#pragma once

#include <cstddef>
#include <string>

namespace kavira::service {

// Random values from OpenSSL's CSPRNG; every function throws std::runtime_error if it cannot deliver.
class SecureRandom
{
public:
    static std::string bytes(std::size_t count);
    static std::string hex(std::size_t byteCount);
    static std::string digits(std::size_t count);
    static std::string alphanumeric(std::size_t count);
};

} // namespace kavira::service
