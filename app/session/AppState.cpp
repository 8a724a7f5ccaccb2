#include "session/AppState.h"

namespace kavira {

AppState& AppState::instance()
{
    static AppState state;
    return state;
}

} // namespace kavira
