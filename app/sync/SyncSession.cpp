/*
 * Sends a pass's requests under one user's name and token, and renews the token when a reply
 * refuses it. begin() copies both from AppState; from then on the name is fixed, while
 * renewToken() replaces the token. Each sender builds its parameters through withCredentials(),
 * checks the reply with refusesToken(), and on a refusal awaits renewToken() and builds them
 * again, so the second request carries the new token. Failures to renew leave as SyncFailure,
 * whereas other failed exchanges come back as results for the caller to judge.
 */
#include "sync/SyncSession.h"

#include "account/TokenRenewal.h"
#include "server/ApiResponse.h"
#include "server/ApiTransport.h"
#include "server/ReplyFormatError.h"
#include "session/AppState.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "sync/SyncFailure.h"

namespace kavira {

// A missing token becomes an empty text, which requireToken() and renewToken() read as "none
// held".
SyncSession SyncSession::begin()
{
    const AppState& state = AppState::instance();
    if (!state.currentUser()) {
        throw SyncFailure("no user is signed in", translate(LocaleKey::SyncStopped));
    }
    return SyncSession(state.currentUser()->userName(), state.accountToken().value_or(QString()));
}

// Compares the name only: signing out and in again under the same name between two checks still
// counts as the same user.
bool SyncSession::sameUser() const
{
    const AppState& state = AppState::instance();
    return state.currentUser() && state.currentUser()->userName() == m_userName;
}

void SyncSession::requireSameUser() const
{
    if (!sameUser()) {
        throw SyncFailure("the signed-in user changed; the synchronisation stopped",
                          translate(LocaleKey::SyncStopped));
    }
}

namespace {
bool refusesToken(const TransportResult& result)
{
    // An exchange that failed in transport says nothing about the token, so it must not cause a
    // new sign-in.
    if (!result.ok) {
        return false;
    }
    try {
        return ApiResponse::read(result.body).refusesToken();
    } catch (const ReplyFormatError&) {
        // A reply that cannot be read as an API response is no refusal either; the caller gets it
        // unchanged.
        return false;
    }
}
} // namespace

RequestParams SyncSession::withCredentials(const RequestParams& params) const
{
    RequestParams all{{QStringLiteral("email"), m_userName}, {QStringLiteral("token"), m_token}};
    for (const RequestParams::Entry& entry : params.entries()) {
        all.set(entry.first, entry.second);
    }
    return all;
}

QCoro::Task<void> SyncSession::renewToken()
{
    // An empty token was never refused by the service, so renew() is told of none.
    const std::optional<QString> refused = m_token.isEmpty() ? std::nullopt : std::optional<QString>(m_token);
    auto renewing = TokenRenewal::instance().renew(refused);
    const TokenRenewal::Result result = co_await renewing;
    switch (result.outcome) {
    case TokenRenewal::Outcome::Renewed:
        // The user may have changed during the wait. Without this check another user's token could
        // be paired with m_userName.
        requireSameUser();
        m_token = AppState::instance().accountToken().value_or(QString());
        co_return;
    case TokenRenewal::Outcome::Unreachable:
        throw SyncFailure("signing in again failed: " + result.message.toStdString(), result.message);
    case TokenRenewal::Outcome::Refused:
        throw SyncFailure("signing in again was refused: " + result.message.toStdString(), result.message,
                          true);
    case TokenRenewal::Outcome::Stopped:
        break;
    }
    throw SyncFailure("the signed-in user changed; the synchronisation stopped",
                      translate(LocaleKey::SyncStopped));
}

QCoro::Task<void> SyncSession::requireToken()
{
    if (m_token.isEmpty()) {
        auto renewing = renewToken();
        co_await renewing;
    }
}

QCoro::Task<TransportResult> SyncSession::sendSigned(QString path, RequestParams params, bool asForm)
{
    auto first = ApiTransport::sendSigned(path, withCredentials(params), asForm);
    const TransportResult result = co_await first;
    if (!refusesToken(result)) {
        co_return result;
    }
    auto renewing = renewToken();
    co_await renewing;
    auto again = ApiTransport::sendSigned(path, withCredentials(params), asForm);
    co_return co_await again;
}

QCoro::Task<SyncSession::StampsReply> SyncSession::askStamps()
{
    const QString path = QStringLiteral("v2/api/apps/dataBase");
    // Two rounds at most: a refusal in the first renews the token and sets renewed, and the second
    // returns whatever it gets.
    for (bool renewed = false;; renewed = true) {
        auto sending = ApiTransport::sendSignedKeepingJson(path, withCredentials(RequestParams()));
        TransportResult result = co_await sending;
        if (result.ok && result.json) {
            std::optional<ServerDirectory> directory = ServerDirectory::readPlain(*result.json);
            if (directory) {
                result.json.reset();
                co_return StampsReply{std::move(result), std::move(directory)}; // accepted: no refusal
            }
            // refusesToken() reads the body, so a reply that readPlain() did not take is decoded
            // first.
            result = ApiTransport::decoded(std::move(result));
        }
        if (renewed || !refusesToken(result)) {
            co_return StampsReply{std::move(result), std::nullopt};
        }
        auto renewing = renewToken();
        co_await renewing;
    }
}

QCoro::Task<TransportResult> SyncSession::postFile(QUrl url, RequestParams fields, QString fileField,
                                                   QString filePath)
{
    auto first = ApiTransport::postFile(url, withCredentials(fields), fileField, filePath);
    const TransportResult result = co_await first;
    if (!refusesToken(result)) {
        co_return result;
    }
    auto renewing = renewToken();
    co_await renewing;
    auto again = ApiTransport::postFile(url, withCredentials(fields), fileField, filePath);
    co_return co_await again;
}

void SyncSession::noteFailure(const QString& text)
{
    // Tests whether a text was noted, not what it says: an empty one also counts as the first
    // failure.
    if (!m_failure) {
        m_failure = text;
    }
}

} // namespace kavira
