#pragma once

#include <atomic>
#include <cstdint>

namespace kavira::service {

// The memory all request bodies held in memory at one time may take together (form values with the
// records of an upload). A request whose body does not fit is answered "busy" instead of adding to it,
// so many large uploads at once cannot exhaust the memory of the service.
class BodyBudget
{
public:
    explicit BodyBudget(std::uint64_t bytes) : m_free(bytes) {}

    // A request's share, returned when the lease ends.
    class Lease
    {
    public:
        explicit Lease(BodyBudget& budget) : m_budget(budget) {}
        ~Lease() { m_budget.give(m_held); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        // False when the budget has no more room.
        bool grow(std::uint64_t bytes);
        std::uint64_t held() const { return m_held; }

    private:
        BodyBudget& m_budget;
        std::uint64_t m_held = 0;
    };

    std::uint64_t free() const { return m_free.load(); }

private:
    bool take(std::uint64_t bytes);
    void give(std::uint64_t bytes) { m_free += bytes; }

    std::atomic<std::uint64_t> m_free;
};

} // namespace kavira::service
