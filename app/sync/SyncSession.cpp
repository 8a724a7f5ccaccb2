#include "sync/SyncSession.h"

#include "session/AppState.h"
#include "sync/SyncFailure.h"

namespace kavira {

SyncSession SyncSession::begin()
{
    const AppState& state = AppState::instance();
    if (!state.currentUser()) {
        throw SyncFailure("no user is signed in");
    }
    if (!state.accountToken() || state.accountToken()->isEmpty()) {
        throw SyncFailure("there is no account token; sign in again");
    }
    return SyncSession(state.currentUser()->userName(), *state.accountToken());
}

bool SyncSession::sameUser() const
{
    const AppState& state = AppState::instance();
    return state.currentUser() && state.currentUser()->userName() == m_userName;
}

void SyncSession::requireSameUser() const
{
    if (!sameUser()) {
        throw SyncFailure("the signed-in user changed; the synchronisation stopped");
    }
}

void SyncSession::noteFailure(const QString& text)
{
    if (!m_failure) {
        m_failure = text;
    }
}

} // namespace kavira
