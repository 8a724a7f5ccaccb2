#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace kavira {

// A synchronisation pass could not go on: no signed-in user, the stamps request failed or was
// refused, no token could be had, or the signed-in user changed while the pass ran. what() is the
// detail for the file log; reason() is what the user is shown after "sync_failed": localised words,
// or the server's own message for a refusal. Neither ever holds a secret.
class SyncFailure : public std::runtime_error
{
public:
    SyncFailure(const std::string& detail, QString reason, bool credentialsRefused = false)
        : std::runtime_error(detail), m_reason(std::move(reason)), m_credentialsRefused(credentialsRefused)
    {}

    const QString& reason() const { return m_reason; }
    // The service refused the user's name and master password when the pass signed in again: the
    // vault locks, as the user must sign in again.
    bool credentialsRefused() const { return m_credentialsRefused; }

private:
    QString m_reason;
    bool m_credentialsRefused = false;
};

} // namespace kavira
