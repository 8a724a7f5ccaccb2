#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kavira {

// A new sign-in token when the service no longer takes the one held (it expired, was dropped, or
// there is none since the vault was opened offline): signs in again, once, with the credentials held
// in memory (the current user's name and master password). Every request refused at the same time
// waits for that one sign-in; a request whose refused token was already replaced meanwhile is told
// so at once, without a sign-in of its own. A caller sends its request again once at most, so a
// renewal never loops.
//
// An accepted sign-in stores the new token and ends the offline state. With keepInVault (kavira-cli,
// one process per command) the token is also kept in the vault (KeptToken), and before signing in
// the renewal looks there first: another process on this machine may have signed in meanwhile, and
// its token serves here too. UI thread only.
class TokenRenewal : public QObject
{
    Q_OBJECT

public:
    enum class Outcome
    {
        // A token other than the refused one is held now: send again with it.
        Renewed,
        // The sign-in did not reach the service (or its reply could not be read): message says why.
        Unreachable,
        // The service refused the held credentials: message is its own; the file log has it too.
        Refused,
        // No user is signed in any more, or another one is.
        Stopped,
    };
    struct Result
    {
        Outcome outcome = Outcome::Stopped;
        QString message;
    };

    static TokenRenewal& instance();

    // refusedToken: the token the service refused, or none when the request had none to send.
    QCoro::Task<Result> renew(std::optional<QString> refusedToken);

    // Off by default: the window keeps its token in memory only.
    void setKeepInVault(bool keep) { m_keepInVault = keep; }

Q_SIGNALS:
    void finished();

private:
    TokenRenewal() = default;
    QCoro::Task<Result> signInAgain(std::optional<QString> refusedToken);
    // A token kept in the vault by another process since refusedToken was sent; none when there is
    // none or reading fails.
    static QCoro::Task<std::optional<QString>> keptSince(std::optional<QString> refusedToken);

    bool m_running = false;
    bool m_keepInVault = false;
    Result m_last;
};

} // namespace kavira
