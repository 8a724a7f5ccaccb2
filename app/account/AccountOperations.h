#pragma once

#include "account/AccountOutcome.h"
#include "session/CurrentUser.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kavira {

class FeedbackSink;
class SignInPageCallbacks;

// Who is signed in, and the account operations that the sign-in page and the user dialogs start.
// Signing in always asks the service first; only an accepted sign-in opens the local vault, whose
// stored "Password" digest must then match the master password.
//
// The operations run on the UI thread. Server exchanges never throw (transport failures publish
// NetworkFailed; refusals become an error toast and a file-log line); database and file errors do
// throw to the caller, which catches them at the button, menu or command that started it. The
// page and the feedback sink must outlive every operation started through this object.
class AccountOperations
{
public:
    AccountOperations(SignInPageCallbacks& page, FeedbackSink& feedback);

    // Sends the sign-in request and, on status 1, enters the vault; on status 2 the page shows
    // its activation pane. replaceLocalVault: true from the password pane and after activation
    // (the local vault is re-created and refilled by the next synchronisation), false when
    // unlocking from the lock pane. A sign-in started while another one runs is ignored, so two
    // attempts never interleave closing, deleting and opening the vault. An accepted reply
    // without a token ends before any local change. When the service cannot be reached (a
    // transport failure, not a refusal) and this machine holds the user's vault, the vault opens
    // offline (enterOffline); it is never replaced then.
    QCoro::Task<AccountOutcome> signIn(QString userName, QString masterPassword, bool replaceLocalVault);
    // Makes the user current, prepares the files and compares the master password with the
    // vault's digest: a match clears the page's password field and opens the main screen; a
    // mismatch shows "username or password error" (with ". hit is " and the stored hint when
    // there is one). The user stays current either way.
    QCoro::Task<AccountOutcome> enterVault(QString userName, QString masterPassword, QString hint,
                                           bool replaceLocalVault);
    // Opens this machine's vault without the service: the master password must pass
    // verifyOffline. Then no token is held (the first pass that reaches the service signs in
    // first), the offline state is set and the main screen opens. A mismatch shows the same error
    // as enterVault.
    QCoro::Task<AccountOutcome> enterOffline(QString userName, QString masterPassword);
    // Sends the activation code; on status 1 signs in with replaceLocalVault true.
    QCoro::Task<AccountOutcome> activateAccount(QString userName, QString code, QString masterPassword);
    // Registers a new account; on acceptance opens the user-created dialog, puts the address on
    // the e-mail pane and shows the success toast "user_created". Nothing is stored locally.
    QCoro::Task<AccountOutcome> createAccount(QString email, QString masterPassword, QString hint);

    // Remembers the user name, creates the user's folder, closes the open vault, deletes the
    // user's vault file when replaceLocalVault, opens (creating) the current user's vault and
    // stores a non-empty hint encrypted with the user name.
    static QCoro::Task<void> prepareUserFiles(QString userName, QString hint, bool replaceLocalVault);
    // A current user, the vault file exists and its "Password" setting equals sha256Hex of the
    // current master password.
    static QCoro::Task<bool> verifyMasterPassword();
    // The check offline, as strict as the online one can be without the service: the vault's
    // "Password" digest matches (verifyMasterPassword) and the vault's key check, written when the
    // service last accepted the password here, decrypts with the key from this password to its
    // known text. A vault without a key check was never opened online by this program and does not
    // open offline.
    static QCoro::Task<bool> verifyOffline();
    // Stores the key check of the current master password when the vault does not hold it yet.
    static QCoro::Task<void> storeKeyCheck();
    // The stored "PasswordHint" decrypted with the user name; none when there is no current user,
    // no vault file, no hint, or a stored hint that does not decrypt.
    static QCoro::Task<std::optional<QString>> readPasswordHint();

    // The check before createAccount: "email_format_error" when the address does not match the
    // e-mail pattern, then "password_not_match" when the two passwords differ; none when fine.
    static std::optional<QString> accountInputProblem(const QString& email, const QString& masterPassword,
                                                      const QString& repeatedMasterPassword);
    static bool isEmailAddress(const QString& text);
    // The refusal of a password hint longer than kMaxHintLength (fixed English text).
    static QString hintTooLongMessage();

    // Deletes the three temporary files, makes no user current and posts Locked. The vault stays
    // open and the token stays set until the next sign-in replaces them.
    static void lockVault();
    // Clears the current user and the token first (so nothing still running can write to the
    // vault or fall back to another folder), posts LoggedOut, then deletes the remembered user's
    // vault file and folder, the preference "username" and the three temporary files. A step that
    // fails writes a diagnostic line and the others still run; never throws.
    static QCoro::Task<void> logOut();
    // The remembered user name when the preference exists and that user's vault file exists.
    static QCoro::Task<std::optional<QString>> rememberedUser();
    static std::optional<CurrentUser> currentUser();

    // temp.png, temp.m4a and new.m4a in the private temporary folder (TemporaryFolder). Throws
    // when the platform has no temporary folder.
    static QStringList temporaryFilePaths();

private:
    // The "username or password error" toast, with the stored hint when there is one.
    QCoro::Task<AccountOutcome> refuseMasterPassword();

    SignInPageCallbacks& m_page;
    FeedbackSink& m_feedback;
};

} // namespace kavira
