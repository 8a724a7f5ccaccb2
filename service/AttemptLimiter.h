#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavira::service {

// Sliding-window limits of attempts per key (account addresses, client addresses): a key is blocked
// while `limit` attempts lie within the last window. RateLimiter counts in this instance's memory;
// SharedRateLimiter counts in the shared database, so several instances enforce one limit together.
class AttemptLimiter
{
public:
    // An attempt counted in advance against several keys.
    struct Claim
    {
        std::vector<std::string> keys;
        double at = 0;
        std::vector<std::int64_t> ids; // the rows that count it, where the count is in a database
    };

    virtual ~AttemptLimiter() = default;

    // Records an attempt unless the key is blocked; false when blocked.
    virtual bool tryRecord(const std::string& key, double now) = 0;
    // Counts an attempt against every key at once, unless one of them is blocked (then nothing). The
    // attempt is counted before the slow check it guards (a password hash), so parallel attempts
    // cannot all pass a check made before any of them is counted; release() takes it back when the
    // attempt succeeded.
    virtual std::optional<Claim> claim(std::vector<std::string> keys, double now) = 0;
    virtual void release(const Claim& claim) = 0;
    // Forgets every attempt of the key.
    virtual void reset(const std::string& key) = 0;
};

} // namespace kavira::service
