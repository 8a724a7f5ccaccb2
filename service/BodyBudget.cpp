/*
 * Reserves request memory from one shared counter; a lease adds to its held amount only what
 * take() granted.
 */
#include "BodyBudget.h"

namespace kavira::service {

bool BodyBudget::take(std::uint64_t bytes)
{
    std::uint64_t free = m_free.load();
    // A failed exchange reloads free, so the room is tested again before each new try.
    do {
        if (free < bytes) {
            return false;
        }
    } while (!m_free.compare_exchange_weak(free, free - bytes));
    return true;
}

bool BodyBudget::Lease::grow(std::uint64_t bytes)
{
    if (!m_budget.take(bytes)) {
        return false;
    }
    m_held += bytes;
    return true;
}

} // namespace kavira::service
