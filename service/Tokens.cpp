/*
 * Issues sign-in tokens and later finds the account for one. The store is handed only the token's
 * digest, so the plain text exists just in what issue() returns. Both methods pass the store
 * cut-off times computed from the injected clock.
 */
#include "Tokens.h"

#include "Digest.h"
#include "EmailAddress.h"
#include "Refusal.h"
#include "SecureRandom.h"

namespace kavira::service {

namespace {
// Lets authenticate() turn away malformed text without hashing it or asking the store; upper-case
// hex digits do not pass.
bool looksLikeToken(const std::string& token)
{
    if (token.size() != 64) {
        return false;
    }
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}
} // namespace

Tokens::Tokens(ServiceStore& store, const ServiceClock& clock) : m_store(store), m_clock(clock) {}

std::string Tokens::issue(std::int64_t accountId)
{
    const std::string token = SecureRandom::hex(32);
    const double now = m_clock.now();
    m_store.addToken(accountId, Digest::sha256Hex(token), now, now - Lifetime, KeptPerAccount);
    return token;
}

Account Tokens::authenticate(const std::optional<std::string>& email, const std::optional<std::string>& token)
{
    if (!email || email->empty() || !token || token->empty()) {
        throw Refusal(ErrorCode::BadRequest, "The request needs the e-mail address and the sign-in token.");
    }
    if (looksLikeToken(*token)) {
        // One reading of the clock serves both cut-offs: last use 2,592,000 seconds ago for
        // expiry, 60 seconds ago for recording use again.
        const double now = m_clock.now();
        if (auto account = m_store.accountForToken(EmailAddress::key(*email), Digest::sha256Hex(*token), now,
                                                   now - Lifetime, now - TouchInterval)) {
            return *account;
        }
    }
    throw Refusal(ErrorCode::TokenInvalid, "Your sign-in has expired. Please sign in again.");
}

} // namespace kavira::service
