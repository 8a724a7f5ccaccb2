#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kavira {

// The sign-in token kept in the signed-in user's own vault, so that a later process on this machine
// (kavira-cli runs one per command) goes on with it instead of signing in again. It is stored only
// encrypted with the master password, like every secret field, in the vault's Setting table, which
// never travels to the service. One SQLite write replaces it whole: a process stopped at any moment
// leaves the old token or the new one, never a part; a value that does not decrypt to a token reads
// as none (the next request then signs in again).
//
// The window keeps its token in memory only and does not use this. UI thread only.
class KeptToken
{
public:
    // The kept token; none when there is no current user, nothing is kept, or what is kept does
    // not decrypt with the current master password to a token. Lets database errors through.
    static QCoro::Task<std::optional<QString>> read();
    // Keeps token for the current user (nothing without one). Lets database errors through.
    static QCoro::Task<void> write(QString token);

    // Whether text can be a token: printable ASCII, 1 to 512 characters.
    static bool isToken(const QString& text);

    static inline const QString kSetting = QStringLiteral("AccountToken");
};

} // namespace kavira
