/*
 * Provides the single state object and announces offline changes, storing the new value before
 * publishing so that subscribers already read it.
 */
#include "session/AppState.h"

#include "shell/EventBus.h"

namespace kavira {

AppState& AppState::instance()
{
    static AppState state;
    return state;
}

void AppState::setOffline(bool offline)
{
    if (m_offline == offline) {
        return;
    }
    m_offline = offline;
    EventBus::instance().publish(OfflineChanged{offline});
}

} // namespace kavira
