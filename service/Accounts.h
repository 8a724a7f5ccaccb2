#pragma once

#include "AttemptLimiter.h"
#include "Mailer.h"
#include "PasswordHasher.h"
#include "ServiceClock.h"
#include "ServiceStore.h"
#include "Tokens.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kavira::service {

// Account creation, e-mail activation and sign-in. Each operation gives the reply's "data" or throws
// Refusal. Failed sign-ins and activations count against the account's address and the client's
// network address alike; either reaching the limit refuses further tries for the window. A try is
// counted before its password or code is checked and taken back when it succeeds, so parallel tries
// cannot slip past the limit. Activation codes are bounded per account as well, in the store and across
// sign-ins: 5 tries per code, 20 tries a day, 5 activation mails an hour.
class Accounts
{
public:
    static constexpr double CodeLifetime = 24.0 * 3600;
    static constexpr int MaxCodeTries = 5;
    static constexpr int MaxDailyCodeTries = 20;
    static constexpr int MaxMailsPerWindow = 5;
    static constexpr double MailWindow = 3600;

    Accounts(ServiceStore& store, Tokens& tokens, const PasswordHasher& hasher, Mailer& mailer,
             AttemptLimiter& failures, AttemptLimiter& creations, const ServiceClock& clock);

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
    // Counts a try against both keys unless one is blocked (then refuses).
    AttemptLimiter::Claim claimTry(const std::string& accountKey, const std::string& addressKey);

    ServiceStore& m_store;
    Tokens& m_tokens;
    const PasswordHasher& m_hasher;
    Mailer& m_mailer;
    AttemptLimiter& m_failures;
    AttemptLimiter& m_creations;
    const ServiceClock& m_clock;
};

} // namespace kavira::service
