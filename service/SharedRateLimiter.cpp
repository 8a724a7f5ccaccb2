#include "SharedRateLimiter.h"

#include "PostgresServiceStore.h"

namespace kavira::service {

namespace {
// Keys seen once and never again (a client address) leave rows behind; every so many claims the rows
// older than the window go.
constexpr unsigned PurgeEvery = 1000;
} // namespace

SharedRateLimiter::SharedRateLimiter(PostgresServiceStore& store, std::string scope, std::size_t limit,
                                     double windowSeconds)
    : m_store(store), m_scope(std::move(scope)), m_limit(limit), m_window(windowSeconds)
{}

bool SharedRateLimiter::tryRecord(const std::string& key, double now)
{
    return claim({key}, now).has_value();
}

std::optional<AttemptLimiter::Claim> SharedRateLimiter::claim(std::vector<std::string> keys, double now)
{
    if (++m_claims % PurgeEvery == 0) {
        m_store.purgeAttempts(m_scope, now - m_window);
    }
    auto ids = m_store.claimAttempt(m_scope, keys, m_limit, m_window, now);
    if (!ids) {
        return std::nullopt;
    }
    return Claim{std::move(keys), now, std::move(*ids)};
}

void SharedRateLimiter::release(const Claim& claim)
{
    m_store.releaseAttempt(claim.ids);
}

void SharedRateLimiter::reset(const std::string& key)
{
    m_store.resetAttempts(m_scope, key);
}

} // namespace kavira::service
