#pragma once

#include "AttemptLimiter.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavira::service {

// Counts events per key in a sliding window: a key is blocked while `limit` events lie within the last
// `window` seconds. In memory, per instance; keys are account addresses and client addresses.
class RateLimiter : public AttemptLimiter
{
public:
    RateLimiter(std::size_t limit, double windowSeconds, std::size_t maxKeys = 100000);

    bool isBlocked(const std::string& key, double now);
    void record(const std::string& key, double now);
    void reset(const std::string& key) override;
    bool tryRecord(const std::string& key, double now) override;
    std::optional<Claim> claim(std::vector<std::string> keys, double now) override;
    void release(const Claim& claim) override;

    double windowSeconds() const { return m_window; }

private:
    bool blockedLocked(const std::string& key, double now);
    void pruneLocked(double now);

    std::size_t m_limit;
    double m_window;
    std::size_t m_maxKeys;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::deque<double>> m_events;
};

} // namespace kavira::service
