/*
 * Gets one fresh token for the requests that were refused together. renew returns at once when a
 * different token is already held, waits for finished when a sign-in is under way, and otherwise
 * calls signInAgain and leaves the result in m_last for the waiters. signInAgain may first take a
 * token from the vault through keptSince before it asks the service. The user can change during a
 * wait, so the current user is compared again before a new token is stored.
 */
#include "account/TokenRenewal.h"

#include "account/KeptToken.h"
#include "server/AccountReply.h"
#include "server/AccountRequests.h"
#include "server/ApiTransport.h"
#include "server/ReplyFormatError.h"
#include "session/AppState.h"
#include "shell/AppLog.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"

#include <QDebug>
#include <QScopeGuard>
#include <qcoro/qcorosignal.h>

#include <exception>

namespace kavira {

TokenRenewal& TokenRenewal::instance()
{
    static TokenRenewal renewal;
    return renewal;
}

QCoro::Task<TokenRenewal::Result> TokenRenewal::renew(std::optional<QString> refusedToken)
{
    const AppState& state = AppState::instance();
    if (!state.currentUser()) {
        co_return Result{Outcome::Stopped, QString()};
    }
    if (m_running) {
        // One sign-in for every request refused at the same time.
        const QString userName = state.currentUser()->userName();
        co_await qCoro(this, &TokenRenewal::finished);
        // m_last belongs to the user the sign-in was made for, so it is of no use to a request
        // whose user changed during the wait.
        if (!state.currentUser() || state.currentUser()->userName() != userName) {
            co_return Result{Outcome::Stopped, QString()};
        }
        co_return m_last;
    }
    const std::optional<QString>& held = state.accountToken();
    // With A refused and B held, B is simply used; with A refused and A held, or nothing held, a
    // sign-in follows.
    if (held && !held->isEmpty() && held != refusedToken) {
        co_return Result{Outcome::Renewed, QString()};
    }
    m_running = true;
    // Runs after co_return has copied m_last. m_running is cleared before the signal, so a waiter
    // that resumes and calls renew again does not wait for a signal that has already passed.
    const auto done = qScopeGuard([this] {
        m_running = false;
        Q_EMIT finished();
    });
    try {
        auto signingIn = signInAgain(refusedToken);
        m_last = co_await signingIn;
    } catch (const std::exception& error) {
        qDebug() << "sign-in again:" << error.what();
        // Stored in m_last as well, so the waiters get this failure and not the result of an
        // earlier renewal.
        m_last = Result{Outcome::Unreachable, translate(LocaleKey::NetworkOtherError)};
    }
    co_return m_last;
}

QCoro::Task<std::optional<QString>> TokenRenewal::keptSince(std::optional<QString> refusedToken)
{
    try {
        auto reading = KeptToken::read();
        const std::optional<QString> kept = co_await reading;
        if (kept && kept != refusedToken) {
            co_return kept;
        }
    } catch (const std::exception& error) {
        qDebug() << "sign-in again: the kept token cannot be read:" << error.what();
    }
    co_return std::nullopt;
}

QCoro::Task<TokenRenewal::Result> TokenRenewal::signInAgain(std::optional<QString> refusedToken)
{
    // Copied before the wait: the user may lock or change meanwhile.
    const CurrentUser user = *AppState::instance().currentUser();
    if (m_keepInVault) {
        auto looking = keptSince(refusedToken);
        const std::optional<QString> kept = co_await looking;
        AppState& state = AppState::instance();
        if (!state.currentUser() || state.currentUser()->userName() != user.userName()) {
            co_return Result{Outcome::Stopped, QString()};
        }
        if (kept) {
            qDebug() << "sign-in again: another process on this machine signed in; its token serves";
            state.setAccountToken(*kept);
            co_return Result{Outcome::Renewed, QString()};
        }
    }
    qDebug() << "sign-in again: the service did not take the token";
    auto sending = AccountRequests::sendSignIn(user.userName(), user.masterPassword());
    const TransportResult result = co_await sending;
    if (!result.ok) {
        co_return Result{Outcome::Unreachable, ApiTransport::failureMessage(result)};
    }
    AccountReply reply;
    try {
        reply = readAccountReply(result.body);
    } catch (const ReplyFormatError& error) {
        qDebug() << "sign-in again: reply not understood:" << error.what();
        co_return Result{Outcome::Unreachable, translate(LocaleKey::ReplyUnreadable)};
    }
    if (reply.isRefused()) {
        AppLog::instance().log(QStringLiteral("Login"), *reply.errorMessage);
        co_return Result{Outcome::Refused, *reply.errorMessage};
    }
    if (reply.status != 1 || !reply.token || reply.token->isEmpty()) {
        // Not activated, or no token: the held credentials no longer open this account.
        co_return Result{Outcome::Refused, translate(LocaleKey::ResponseError)};
    }
    AppState& state = AppState::instance();
    // No wait lies between this check and the two state changes, so the token cannot end up with
    // another user.
    if (!state.currentUser() || state.currentUser()->userName() != user.userName()) {
        co_return Result{Outcome::Stopped, QString()};
    }
    state.setAccountToken(*reply.token);
    state.setOffline(false);
    if (m_keepInVault) {
        // Not keeping it costs the next process one sign-in, nothing more: never a failure here.
        try {
            auto keeping = KeptToken::write(*reply.token);
            co_await keeping;
        } catch (const std::exception& error) {
            qDebug() << "sign-in again: the new token is not kept:" << error.what();
        }
    }
    co_return Result{Outcome::Renewed, QString()};
}

} // namespace kavira
