/*
 * Turns account creation, sign-in and activation requests into store changes, mails and JSON data,
 * refusing by exception. An account starts inactive: create stores a hashed code and mails the
 * plain one, activate compares what the user typed with that hash, and signIn gives a token only
 * once the account is active, arranging a code otherwise. signIn and activate share one failure
 * limiter and must claim a try before looking at the account, then release it when the try was no
 * wrong guess. create counts in a separate limiter.
 */
#include "Accounts.h"

#include "Digest.h"
#include "EmailAddress.h"
#include "Refusal.h"
#include "SecureRandom.h"
#include "ServiceLog.h"

namespace kavira::service {

namespace {
constexpr std::size_t MaxPasswordLength = 1024;
constexpr std::size_t MaxHintLength = 1000;
constexpr std::size_t MaxCodeLength = 64;
constexpr std::size_t DigestLength = 64;

// Used for an unknown address and a wrong password alike, so the refusal does not tell which of
// the two it was.
const char* const SignInFailedMessage = "The e-mail address or the password is not correct.";

// The prefixes keep account keys and network address keys apart, since both go into the same
// failure limiter.
std::string accountKeyOf(const std::string& email)
{
    return "account:" + EmailAddress::key(email);
}
std::string addressKeyOf(const std::string& clientAddress)
{
    return "address:" + clientAddress;
}

// The client sends the SHA-256 of the master password as 64 lower-case hex digits, never the password.
bool isPasswordDigest(const std::string& text)
{
    if (text.size() != DigestLength) {
        return false;
    }
    // Upper-case digits are refused because the text itself is hashed: "AB" and "ab" would count
    // as different passwords.
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Treats a missing value and an empty one alike. The result refers into the caller's optional, so
// it is valid only as long as that optional is.
const std::string& required(const std::optional<std::string>& value, const char* what)
{
    if (!value || value->empty()) {
        throw Refusal(ErrorCode::BadRequest, std::string("The request needs ") + what + ".");
    }
    return *value;
}
} // namespace

// Keeps references only, so all the arguments must outlive this object. The two limiters have the
// same type: swapping them would still compile.
Accounts::Accounts(ServiceStore& store, Tokens& tokens, const PasswordHasher& hasher, Mailer& mailer,
                   AttemptLimiter& failures, AttemptLimiter& creations, const ServiceClock& clock)
    : m_store(store), m_tokens(tokens), m_hasher(hasher), m_mailer(mailer), m_failures(failures),
      m_creations(creations), m_clock(clock)
{}

nlohmann::ordered_json Accounts::create(const std::optional<std::string>& email,
                                        const std::optional<std::string>& password,
                                        const std::optional<std::string>& hint,
                                        const std::string& clientAddress)
{
    const std::string& address = required(email, "the e-mail address");
    const std::string& digest = required(password, "the password");
    const std::string hintText = hint.value_or("");
    if (!EmailAddress::isAcceptable(address)) {
        throw Refusal(ErrorCode::BadRequest, "The e-mail address is not valid.");
    }
    const std::string emailKey = EmailAddress::key(address);
    if (m_store.accountByEmailKey(emailKey)) {
        throw Refusal(ErrorCode::EmailTaken, "An account with this e-mail address already exists.");
    }
    if (!isPasswordDigest(digest)) {
        throw Refusal(ErrorCode::BadRequest,
                      "The password must arrive as its SHA-256 digest (64 hex digits).");
    }
    // Counts bytes, not characters: 600 two-byte UTF-8 letters make 1200 and are refused.
    if (hintText.size() > MaxHintLength) {
        throw Refusal(ErrorCode::BadRequest, "The hint is too long.");
    }
    // Comes after the checks above, so a malformed request or a taken address does not use up the
    // allowance. Once recorded, the creation stays counted even if the steps below fail.
    if (!m_creations.tryRecord(addressKeyOf(clientAddress), m_clock.now())) {
        throw Refusal(ErrorCode::TooManyAttempts,
                      "Too many accounts were created from this network address. Please try again later.");
    }
    NewAccount account;
    account.email = address;
    account.emailKey = emailKey;
    account.passwordHash = m_hasher.hash(digest);
    account.hint = hintText;
    account.userGuid = SecureRandom::hex(16);
    account.createdAt = m_clock.now();
    auto [code, stored] = newCode();
    const auto id = m_store.createAccount(account, stored);
    if (!id) {
        // Lost a race with another creation of the same address: that one stands.
        throw Refusal(ErrorCode::EmailTaken, "An account with this e-mail address already exists.");
    }
    try {
        mailCode(address, code);
    } catch (const std::exception& e) {
        // Without the mail the account could not be activated for a day: take it back and say so.
        ServiceLog::error(std::string("activation mail failed: ") + e.what());
        // If the account stayed, repeating the request would end in EmailTaken.
        m_store.deleteInactiveAccount(*id);
        throw Refusal(ErrorCode::MailFailed,
                      "The activation mail could not be sent. Please try again later.");
    }
    return nlohmann::ordered_json{{"status", 1}};
}

nlohmann::ordered_json Accounts::signIn(const std::optional<std::string>& email,
                                        const std::optional<std::string>& password,
                                        const std::string& clientAddress)
{
    const std::string& address = required(email, "the e-mail address");
    const std::string& digest = required(password, "the password");
    const std::string accountKey = accountKeyOf(address);
    const std::string addressKey = addressKeyOf(clientAddress);
    // Counted as a failure until the password has matched.
    const AttemptLimiter::Claim attempt = claimTry(accountKey, addressKey);

    const auto account = m_store.accountByEmailKey(EmailAddress::key(address));
    // An over-long password is never compared with the stored hash, and only its first 1024 bytes
    // reach the hasher.
    if (!account || digest.size() > MaxPasswordLength) {
        m_hasher.verifyNothing(digest.substr(0, MaxPasswordLength));
        throw Refusal(ErrorCode::SignInFailed, SignInFailedMessage);
    }
    if (!m_hasher.verify(account->passwordHash, digest)) {
        throw Refusal(ErrorCode::SignInFailed, SignInFailedMessage);
    }
    // Release takes back this try; reset then clears the account's earlier failures. The network
    // address keeps its own, so one correct password does not wipe out wrong guesses made from
    // there at other accounts.
    m_failures.release(attempt);
    m_failures.reset(accountKey);

    if (!account->activated) {
        // A fresh code only when the last one can no longer be used, so a second sign-in does not
        // invalidate a mail the user is about to read.
        auto [code, stored] = newCode();
        // The code is made before the store decides whether it is needed. On StillLive it is
        // dropped unsent and the earlier one stays in force.
        switch (m_store.issueActivationCode(account->id, stored, m_clock.now(), MaxCodeTries,
                                            MaxMailsPerWindow, MailWindow)) {
        case CodeIssue::Issued:
            try {
                mailCode(account->email, code);
            } catch (const std::exception& e) {
                // Unlike in create, a failed mail does not refuse the request: the reply is still
                // status 2.
                ServiceLog::error(std::string("activation mail failed: ") + e.what());
                // No usable code left behind: the next sign-in tries to mail one again.
                m_store.deleteActivationCode(account->id);
            }
            break;
        case CodeIssue::StillLive:
            break;
        case CodeIssue::MailLimitReached:
            throw Refusal(ErrorCode::TooManyAttempts,
                          "Too many activation mails were sent to this address in the last hour. Please wait "
                          "an hour and sign in again to receive a new code.");
        }
        // Status 2 means the password matched but the account still needs its code, so no token is
        // given.
        return nlohmann::ordered_json{{"status", 2}};
    }
    return nlohmann::ordered_json{
        {"status", 1}, {"token", m_tokens.issue(account->id)}, {"hit", account->hint}};
}

nlohmann::ordered_json Accounts::activate(const std::optional<std::string>& email,
                                          const std::optional<std::string>& code,
                                          const std::string& clientAddress)
{
    const std::string& address = required(email, "the e-mail address");
    const std::string& given = required(code, "the activation code");
    const std::string accountKey = accountKeyOf(address);
    const std::string addressKey = addressKeyOf(clientAddress);
    // Counted as a failure until the code has matched.
    const AttemptLimiter::Claim attempt = claimTry(accountKey, addressKey);

    const auto account = m_store.accountByEmailKey(EmailAddress::key(address));
    if (!account) {
        // An unknown address gets the same refusal as a wrong code, and the try stays counted.
        throw Refusal(ErrorCode::CodeWrong, "The activation code is not correct.");
    }
    if (account->activated) {
        // No code was compared, so this is not a wrong guess and the try is taken back. The two
        // refusals after the store's claim below do the same.
        m_failures.release(attempt);
        throw Refusal(ErrorCode::AlreadyActive, "This account is already activated. Please sign in.");
    }
    const ActivationTry claimed =
        m_store.claimActivationTry(account->id, m_clock.now(), MaxCodeTries, MaxDailyCodeTries);
    switch (claimed.outcome) {
    case ActivationTry::Outcome::NoLiveCode:
        m_failures.release(attempt);
        throw Refusal(ErrorCode::CodeExpired,
                      "The activation code has expired or was entered wrongly too often. Sign in again to "
                      "receive a new code.");
    case ActivationTry::Outcome::DailyLimitReached:
        m_failures.release(attempt);
        throw Refusal(ErrorCode::TooManyAttempts,
                      "Too many activation codes were entered for this account today. Please try again "
                      "tomorrow.");
    case ActivationTry::Outcome::Claimed:
        break;
    }
    // By now the store has counted the try, so an over-long code uses one up too, although it is
    // never hashed.
    if (given.size() > MaxCodeLength || !codeMatches(claimed.codeHash, given)) {
        throw Refusal(ErrorCode::CodeWrong, "The activation code is not correct.");
    }
    m_store.activateAccount(account->id);
    m_failures.release(attempt);
    m_failures.reset(accountKey);
    return nlohmann::ordered_json{{"status", 1}};
}

// Gives the plain code first, for the mail, and then the stored form, salt + "$" + hash. With salt
// "ab12" and code "042137" the hash is taken over "ab12042137". The code stays text, so a leading
// zero counts.
std::pair<std::string, ActivationCode> Accounts::newCode() const
{
    const std::string code = SecureRandom::digits(6);
    const std::string salt = SecureRandom::hex(16);
    return {code, ActivationCode{salt + "$" + Digest::sha256Hex(salt + code), m_clock.now() + CodeLifetime}};
}

// Splits at the first '$', which a hex salt cannot contain, and hashes the given code with that
// salt again. A stored value without '$' matches nothing. The constant-time comparison keeps the
// duration from showing how much of the hash agreed.
bool Accounts::codeMatches(const std::string& storedHash, const std::string& code) const
{
    const auto dollar = storedHash.find('$');
    if (dollar == std::string::npos) {
        return false;
    }
    const std::string salt = storedHash.substr(0, dollar);
    return Digest::constantTimeEquals(storedHash.substr(dollar + 1), Digest::sha256Hex(salt + code));
}

// Lets an exception from the mailer through, because the callers undo different things: create
// removes the account, signIn only the code.
void Accounts::mailCode(const std::string& to, const std::string& code)
{
    MailMessage message;
    message.to = to;
    message.subject = "Your Kavira activation code";
    // The 24 hours are fixed text and must be kept in step with CodeLifetime.
    message.body = "Welcome to Kavira.\n\nYour activation code is: " + code +
                   "\n\nEnter it in Kavira within 24 hours to activate your account.\n"
                   "If you did not create a Kavira account, you can ignore this mail.\n";
    message.activationCode = code;
    m_mailer.send(message);
}

AttemptLimiter::Claim Accounts::claimTry(const std::string& accountKey, const std::string& addressKey)
{
    auto claim = m_failures.claim({accountKey, addressKey}, m_clock.now());
    if (!claim) {
        // The 15 minutes are fixed text as well, while the window belongs to the limiter given to
        // the constructor.
        throw Refusal(ErrorCode::TooManyAttempts,
                      "Too many failed attempts. Please wait 15 minutes and try again.");
    }
    return std::move(*claim);
}

} // namespace kavira::service
