#pragma once

#include <QString>

namespace kavira {

// What the account operations ask of the sign-in page (the page owns the visible reactions). The
// application window implements it; the command-line client and the tests record the calls.
class SignInPageCallbacks
{
public:
    virtual ~SignInPageCallbacks() = default;
    // Sign-in answered "not yet activated": show the activation pane; typed values stay.
    virtual void showActivationPane() = 0;
    // The vault is open: clear the master password field.
    virtual void clearMasterPassword() = 0;
    // An account was created: the e-mail field gets the address, the e-mail pane is shown and the
    // four create-account fields are cleared.
    virtual void showCreatedAccount(const QString& email) = 0;
    // Opens the user-created dialog for the address; not waited for.
    virtual void openUserCreatedDialog(const QString& email) = 0;
    // Opens the main screen as a new full page on top of the sign-in page.
    virtual void openMainScreen() = 0;
};

} // namespace kavira
