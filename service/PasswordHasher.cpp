/*
 * Turns secrets into encoded Argon2id hashes and checks secrets against them. The constructor
 * hashes a random secret at the same cost, so verifyNothing() later has a real hash to work on;
 * constructing therefore costs one full hashing and throws if that fails.
 */
#include "PasswordHasher.h"

#include "SecureRandom.h"

#include <argon2.h>
#include <stdexcept>
#include <vector>

namespace kavira::service {

namespace {
constexpr std::size_t SaltBytes = 16;
constexpr std::size_t HashBytes = 32;
} // namespace

PasswordHasher::PasswordHasher(Cost cost) : m_cost(cost)
{
    m_dummyHash = hash(SecureRandom::hex(16));
}

std::string PasswordHasher::hash(const std::string& secret) const
{
    const std::string salt = SecureRandom::bytes(SaltBytes);
    std::vector<char> encoded(argon2_encodedlen(m_cost.timeCost, m_cost.memoryKib, m_cost.parallelism,
                                                SaltBytes, HashBytes, Argon2_id) +
                              1);
    const int result = argon2id_hash_encoded(m_cost.timeCost, m_cost.memoryKib, m_cost.parallelism,
                                             secret.data(), secret.size(), salt.data(), salt.size(),
                                             HashBytes, encoded.data(), encoded.size());
    if (result != ARGON2_OK) {
        throw std::runtime_error(std::string("password hashing failed: ") + argon2_error_message(result));
    }
    return std::string(encoded.data());
}

bool PasswordHasher::verify(const std::string& encoded, const std::string& secret) const
{
    // Salt and cost are read from the encoded text, not from m_cost. A malformed text or a failure
    // inside Argon2 gives false, just like a wrong secret.
    return argon2id_verify(encoded.c_str(), secret.data(), secret.size()) == ARGON2_OK;
}

void PasswordHasher::verifyNothing(const std::string& secret) const
{
    (void)verify(m_dummyHash, secret);
}

} // namespace kavira::service
