#pragma once

#include <stdexcept>
#include <string>

namespace kavira {

// A ciphertext that cannot be decoded or decrypted (bad Base64, wrong length, bad padding).
class CipherError : public std::runtime_error
{
public:
    explicit CipherError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace kavira
