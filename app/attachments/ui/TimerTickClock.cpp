#include "attachments/ui/TimerTickClock.h"

namespace kavira {

TimerTickClock::TimerTickClock()
{
    // A coarse timer may fire up to 5 % late; the length a user reads should not drift that much.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // A copy: the tick may stop the clock, which drops m_onTick.
        if (const std::function<void()> onTick = m_onTick) {
            onTick();
        }
    });
}

void TimerTickClock::start(std::chrono::milliseconds interval, std::function<void()> onTick)
{
    m_timer.stop();
    m_onTick = std::move(onTick);
    m_timer.start(interval);
}

void TimerTickClock::stop()
{
    m_timer.stop();
    m_onTick = nullptr;
}

} // namespace kavira
