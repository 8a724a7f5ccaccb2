#pragma once

#include "ServiceClock.h"
#include "ServiceStore.h"

#include <optional>
#include <string>

namespace kavira::service {

// Sign-in tokens: 256 random bits given to the client as 64 hex digits, stored only as their SHA-256,
// one per accepted sign-in (each device and each command-line run keeps its own), expiring after 30
// days without use. An account keeps at most KeptPerAccount: a sign-in beyond them drops the least
// recently used, never the token it issues. Last use is recorded once a minute at most, so that a
// device that syncs every few minutes counts as recently used however many sign-ins come between.
class Tokens
{
public:
    static constexpr double Lifetime = 30.0 * 24 * 3600;
    static constexpr double TouchInterval = 60;
    static constexpr int KeptPerAccount = 1000;

    Tokens(ServiceStore& store, const ServiceClock& clock);

    std::string issue(std::int64_t accountId);
    // The account of a live token given with that account's address; throws Refusal otherwise.
    Account authenticate(const std::optional<std::string>& email, const std::optional<std::string>& token);

private:
    ServiceStore& m_store;
    const ServiceClock& m_clock;
};

} // namespace kavira::service
