#pragma once

#include "AttemptLimiter.h"

#include <atomic>
#include <string>

namespace kavira::service {

class PostgresServiceStore;

// Attempt limits counted in the shared database: every instance on it claims against the same rows,
// so N instances behind a load balancer let through no more attempts than one would. `scope` keeps
// the counts of different limits apart.
class SharedRateLimiter : public AttemptLimiter
{
public:
    SharedRateLimiter(PostgresServiceStore& store, std::string scope, std::size_t limit,
                      double windowSeconds);

    bool tryRecord(const std::string& key, double now) override;
    std::optional<Claim> claim(std::vector<std::string> keys, double now) override;
    void release(const Claim& claim) override;
    void reset(const std::string& key) override;

private:
    PostgresServiceStore& m_store;
    std::string m_scope;
    std::size_t m_limit;
    double m_window;
    std::atomic<unsigned> m_claims{0};
};

} // namespace kavira::service
