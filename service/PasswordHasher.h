#pragma once

#include <cstdint>
#include <string>

namespace kavira::service {

// Argon2id over the password digest the client sends, with a fresh 16-byte salt per account. The
// encoded form carries salt and cost, so the cost can be raised later without breaking stored hashes.
class PasswordHasher
{
public:
    struct Cost
    {
        // 2 passes over 19 MiB, one lane: the OWASP minimum for Argon2id, about 30 ms here.
        std::uint32_t timeCost = 2;
        std::uint32_t memoryKib = 19 * 1024;
        std::uint32_t parallelism = 1;
    };

    PasswordHasher() : PasswordHasher(Cost{}) {}
    explicit PasswordHasher(Cost cost);

    std::string hash(const std::string& secret) const;
    bool verify(const std::string& encoded, const std::string& secret) const;
    // Does the work of a verification without a stored hash, so unknown addresses answer as slowly
    // as known ones.
    void verifyNothing(const std::string& secret) const;

private:
    Cost m_cost;
    std::string m_dummyHash;
};

} // namespace kavira::service
