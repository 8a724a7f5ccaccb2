#pragma once

#include "Mailer.h"
#include "PasswordHasher.h"
#include "RateLimiter.h"
#include "ServiceClock.h"
#include "ServiceStore.h"
#include "Tokens.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kavira::service {

// Account creation, e-mail activation and sign-in. Each operation gives the reply's "data" or throws
// Refusal. Failed sign-ins and activations count against the account's address and the client's
// network address alike; either reaching the limit refuses further tries for the window.
class Accounts
{
public:
    static constexpr double CodeLifetime = 24.0 * 3600;
    static constexpr int MaxCodeTries = 5;

    Accounts(ServiceStore& store, Tokens& tokens, const PasswordHasher& hasher, Mailer& mailer,
             RateLimiter& failures, RateLimiter& creations, const ServiceClock& clock);

    nlohmann::ordered_json create(const std::optional<std::string>& email,
                                  const std::optional<std::string>& password,
                                  const std::optional<std::string>& hint, const std::string& clientAddress);
    nlohmann::ordered_json signIn(const std::optional<std::string>& email,
                                  const std::optional<std::string>& password,
                                  const std::string& clientAddress);
    nlohmann::ordered_json activate(const std::optional<std::string>& email,
                                    const std::optional<std::string>& code, const std::string& clientAddress);

private:
    // A fresh code and what the store keeps of it (a salted hash).
    std::pair<std::string, ActivationCode> newCode() const;
    bool codeMatches(const std::string& storedHash, const std::string& code) const;
    void mailCode(const std::string& to, const std::string& code);
    void refuseIfBlocked(const std::string& accountKey, const std::string& addressKey);
    void countFailure(const std::string& accountKey, const std::string& addressKey);

    ServiceStore& m_store;
    Tokens& m_tokens;
    const PasswordHasher& m_hasher;
    Mailer& m_mailer;
    RateLimiter& m_failures;
    RateLimiter& m_creations;
    const ServiceClock& m_clock;
};

} // namespace kavira::service
