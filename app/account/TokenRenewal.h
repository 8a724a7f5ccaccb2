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
// An accepted sign-in stores the new token and ends the offline state. UI thread only.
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

Q_SIGNALS:
    void finished();

private:
    TokenRenewal() = default;
    QCoro::Task<Result> signInAgain();

    bool m_running = false;
    Result m_last;
};

} // namespace kavira
