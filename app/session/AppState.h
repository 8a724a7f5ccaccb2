#pragma once

#include "session/CurrentUser.h"

#include <QString>

#include <memory>
#include <optional>

namespace kavira {

struct VersionInfo;

// The one process-wide record of who is signed in. Lives for the process; read and written on
// the UI thread only.
class AppState
{
public:
    static AppState& instance();

    const std::optional<CurrentUser>& currentUser() const { return m_currentUser; }
    void setCurrentUser(std::optional<CurrentUser> user) { m_currentUser = std::move(user); }

    // Token of the last accepted sign-in; memory only, never written to disk or logged.
    const std::optional<QString>& accountToken() const { return m_accountToken; }
    void setAccountToken(std::optional<QString> token) { m_accountToken = std::move(token); }

    // The vault was opened without the service's word (it could not be reached) and the service
    // has not taken the user's credentials since. Setting a new value publishes OfflineChanged.
    bool offline() const { return m_offline; }
    void setOffline(bool offline);

    // Latest reply of the version check.
    std::shared_ptr<const VersionInfo> versionInfo() const { return m_versionInfo; }
    void setVersionInfo(std::shared_ptr<const VersionInfo> info) { m_versionInfo = std::move(info); }

    // Set when the picture editor / audio recorder saved for the entry being edited.
    bool pictureChanged = false;
    bool audioChanged = false;

    // Back to the start-up state (tests, log-out).
    void reset()
    {
        m_currentUser.reset();
        m_accountToken.reset();
        m_versionInfo.reset();
        m_offline = false;
        pictureChanged = false;
        audioChanged = false;
    }

private:
    std::optional<CurrentUser> m_currentUser;
    std::optional<QString> m_accountToken;
    std::shared_ptr<const VersionInfo> m_versionInfo;
    bool m_offline = false;
};

} // namespace kavira
