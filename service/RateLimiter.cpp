/*
 * Keeps the times of recent events per key, in the order they were recorded and no more than the
 * limit, and calls a key blocked while its queue is full of unexpired times. tryRecord() and
 * claim() check and count under one lock, so two callers cannot both take the last free place;
 * isBlocked() followed by record() gives no such promise. The Locked helpers expect the mutex to
 * be held already.
 */
#include "RateLimiter.h"

namespace kavira::service {

RateLimiter::RateLimiter(std::size_t limit, double windowSeconds, std::size_t maxKeys)
    : m_limit(limit), m_window(windowSeconds), m_maxKeys(maxKeys)
{}

bool RateLimiter::isBlocked(const std::string& key, double now)
{
    std::lock_guard lock(m_mutex);
    return blockedLocked(key, now);
}

void RateLimiter::record(const std::string& key, double now)
{
    std::lock_guard lock(m_mutex);
    if (m_events.size() >= m_maxKeys && !m_events.count(key)) {
        pruneLocked(now);
    }
    auto& events = m_events[key];
    events.push_back(now);
    // Only the newest `limit` events can decide a block.
    while (events.size() > m_limit) {
        events.pop_front();
    }
}

void RateLimiter::reset(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    m_events.erase(key);
}

bool RateLimiter::tryRecord(const std::string& key, double now)
{
    std::lock_guard lock(m_mutex);
    if (blockedLocked(key, now)) {
        return false;
    }
    auto& events = m_events[key];
    events.push_back(now);
    while (events.size() > m_limit) {
        events.pop_front();
    }
    return true;
}

std::optional<AttemptLimiter::Claim> RateLimiter::claim(std::vector<std::string> keys, double now)
{
    std::lock_guard lock(m_mutex);
    // All keys are checked before one is counted, so a refused claim leaves no event behind.
    for (const std::string& key : keys) {
        if (blockedLocked(key, now)) {
            return std::nullopt;
        }
    }
    if (m_events.size() + keys.size() > m_maxKeys) {
        pruneLocked(now);
    }
    for (const std::string& key : keys) {
        auto& events = m_events[key];
        events.push_back(now);
        while (events.size() > m_limit) {
            events.pop_front();
        }
    }
    return Claim{std::move(keys), now, {}};
}

void RateLimiter::release(const Claim& claim)
{
    std::lock_guard lock(m_mutex);
    for (const std::string& key : claim.keys) {
        const auto it = m_events.find(key);
        if (it == m_events.end()) {
            continue;
        }
        auto& events = it->second;
        for (auto event = events.rbegin(); event != events.rend(); ++event) {
            if (*event == claim.at) {
                // base() lies one past the element a reverse iterator means, hence the step: with
                // times 5, 7, 9 and a claim at 7, event.base() is at 9 and std::next(event).base()
                // at 7. One event goes, even if others share its time.
                events.erase(std::next(event).base());
                break;
            }
        }
        if (events.empty()) {
            m_events.erase(it);
        }
    }
}

bool RateLimiter::blockedLocked(const std::string& key, double now)
{
    const auto it = m_events.find(key);
    if (it == m_events.end()) {
        return false;
    }
    auto& events = it->second;
    // With a window of 60 and now at 100, an event at 40 has expired and one at 41 still counts.
    while (!events.empty() && events.front() <= now - m_window) {
        events.pop_front();
    }
    if (events.empty()) {
        m_events.erase(it);
        return false;
    }
    return events.size() >= m_limit;
}

void RateLimiter::pruneLocked(double now)
{
    for (auto it = m_events.begin(); it != m_events.end();) {
        if (it->second.empty() || it->second.back() <= now - m_window) {
            it = m_events.erase(it);
        } else {
            ++it;
        }
    }
    // Still full of live keys (a flood of addresses): forget half of them rather than grow without bound.
    if (m_events.size() >= m_maxKeys) {
        // Live keys are dropped in the map's own order, so a blocked key may start again from
        // zero.
        std::size_t drop = m_events.size() / 2;
        for (auto it = m_events.begin(); it != m_events.end() && drop > 0; --drop) {
            it = m_events.erase(it);
        }
    }
}

} // namespace kavira::service
