#pragma once

#include "store/VaultHandle.h"
#include "sync/SyncStore.h"

#include <QSet>
#include <QString>

#include <optional>

namespace kavira {

// Who a pass (or a folder upload) works for, taken from AppState when it starts, and what it has
// met on the way. A pass writes to the vault only while the same user is signed in: before every
// write it calls requireSameUser(), which stops it when the user locked, logged out or changed.
class SyncSession
{
public:
    // The signed-in user's name and token. Throws SyncFailure when either is missing.
    static SyncSession begin();

    const QString& userName() const { return m_userName; }
    const QString& token() const { return m_token; }

    // Whether the user this session started for is still the signed-in one.
    bool sameUser() const;
    // Throws SyncFailure unless sameUser().
    void requireSameUser() const;

    // An exchange failed or was refused: the pass goes on, but ends with the first such text.
    void noteFailure(const QString& text);
    const std::optional<QString>& failure() const { return m_failure; }

    // Set up by the pass once the vault is open.
    VaultHandle vault;
    SyncStore::WriteContext writeContext;
    // Entries whose newer server record could not be applied in this pass (the fetch failed): their
    // local attachment files are not uploaded, since the server's newer record may have removed
    // them.
    QSet<QString> heldBack;
    // Entries whose planned downloads did not all arrive: their attachment flags are not yet the
    // server's, so no local change of this pass may send them up.
    QSet<QString> unsettled;

private:
    SyncSession(QString userName, QString token) : m_userName(std::move(userName)), m_token(std::move(token))
    {}

    QString m_userName;
    QString m_token;
    std::optional<QString> m_failure;
};

} // namespace kavira
