#pragma once

#include "attachments/ui/TickClock.h"

#include <QTimer>

namespace kavira {

// The tick on a QTimer of the calling thread.
class TimerTickClock : public TickClock
{
public:
    TimerTickClock();

    void start(std::chrono::milliseconds interval, std::function<void()> onTick) override;
    void stop() override;
    bool isRunning() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_onTick;
};

} // namespace kavira
