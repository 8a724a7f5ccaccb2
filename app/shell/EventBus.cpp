/*
 * Creates the one shared bus on the first instance() call.
 */
#include "shell/EventBus.h"

namespace kavira {

EventBus& EventBus::instance()
{
    static EventBus bus;
    return bus;
}

} // namespace kavira
