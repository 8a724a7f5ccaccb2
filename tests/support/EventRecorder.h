#pragma once

// Collects the events of one type published on the event bus from its construction on.

#include "shell/EventBus.h"
#include "support/TestSupport.h"

#include <QObject>

#include <vector>

namespace kavira::test {

template <class E> class EventRecorder
{
public:
    EventRecorder()
    {
        m_subscription = EventBus::instance().subscribe<E>(
            &m_receiver, [this](const E& event) { events.push_back(event); });
    }
    // Everything published so far has arrived.
    const std::vector<E>& received()
    {
        drainEvents();
        return events;
    }

    std::vector<E> events;

private:
    QObject m_receiver;
    Subscription m_subscription;
};

} // namespace kavira::test
