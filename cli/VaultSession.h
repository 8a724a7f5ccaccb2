#pragma once

#include "account/AccountOperations.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace kavira::cli {

// How a kavira-cli command comes to hold a user's open vault and a sign-in token.
//
// When this machine's vault of the user keeps a token (KeptToken), the command goes on with it and
// sends no sign-in: the master password is first proven against the vault itself, exactly as an
// offline sign-in proves it (the stored digest and the key check), and the token decrypts only with
// it. Whenever that proof fails, or nothing usable is kept, the command signs in as it always did
// (the service asked first), so a wrong password meets the service's refusal as before. The token
// of an accepted sign-in is kept; a kept token that the service refuses is renewed once by
// TokenRenewal, which keeps the new one.
class VaultSession
{
public:
    explicit VaultSession(AccountOperations& operations);

    // Makes every later sign-in of this process keep its token in the vault.
    static void keepTokens();

    // The outcome as AccountOperations::signIn gives it (Done when the kept token was taken up).
    // Without a vault of the user on this machine it signs in and creates one.
    QCoro::Task<AccountOutcome> open(QString userName, QString masterPassword);
    // Signs in with the service (replaceLocalVault as AccountOperations::signIn) and keeps the
    // token of an accepted sign-in.
    QCoro::Task<AccountOutcome> signIn(QString userName, QString masterPassword, bool replaceLocalVault);

    // Keeps the token the current sign-in holds; never throws.
    static QCoro::Task<void> keepCurrentToken();

    // Whether open() went on with a kept token, without a sign-in request.
    bool resumed() const { return m_resumed; }

private:
    // The kept token taken up after the local proof; false (and nothing left current) otherwise.
    static QCoro::Task<bool> resume(QString userName, QString masterPassword);

    AccountOperations& m_operations;
    bool m_resumed = false;
};

} // namespace kavira::cli
