#pragma once

#include <chrono>
#include <functional>

namespace kavira {

// A periodic tick, as the recorder dialog counts a take's length with it. The program uses
// TimerTickClock; tests drive the ticks themselves so a 30-second take needs no 30 seconds.
class TickClock
{
public:
    virtual ~TickClock() = default;
    // Calls onTick every interval from now on; a running tick is cancelled first.
    virtual void start(std::chrono::milliseconds interval, std::function<void()> onTick) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

} // namespace kavira
