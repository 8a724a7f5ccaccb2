#pragma once

#include "ServiceClock.h"
#include "ServiceStore.h"

#include <optional>
#include <string>

namespace kavira::service {

// Sign-in tokens: 256 random bits given to the client as 64 hex digits, stored only as their SHA-256,
// one per accepted sign-in (each device keeps its own), expiring after 30 days without use.
class Tokens
{
public:
    static constexpr double Lifetime = 30.0 * 24 * 3600;
    static constexpr double TouchInterval = 3600; // last use is recorded at most hourly
    static constexpr int KeptPerAccount = 100;

    Tokens(ServiceStore& store, const ServiceClock& clock);

    std::string issue(std::int64_t accountId);
    // The account of a live token given with that account's address; throws Refusal otherwise.
    Account authenticate(const std::optional<std::string>& email, const std::optional<std::string>& token);

private:
    ServiceStore& m_store;
    const ServiceClock& m_clock;
};

} // namespace kavira::service
