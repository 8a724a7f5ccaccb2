#pragma once

#include "account/SignInPageCallbacks.h"
#include "session/FeedbackSink.h"

#include <QString>

namespace kavira::cli {

// The sign-in page and the toasts of the command-line client: toasts go to standard error, the
// page's reactions that carry information for the user are printed too.
class ConsolePage : public FeedbackSink, public SignInPageCallbacks
{
public:
    void errorToast(const QString& message) override;
    void successToast(const QString& message) override;
    void progressToast(const QString& message) override;

    void showActivationPane() override;
    void clearMasterPassword() override {}
    void showCreatedAccount(const QString& email) override;
    void openUserCreatedDialog(const QString& email) override;
    void openMainScreen() override;

    bool mainScreenOpened() const { return m_mainScreenOpened; }

    // One line on standard error / standard output.
    static void printError(const QString& text);
    static void printInfo(const QString& text);

private:
    bool m_mainScreenOpened = false;
};

} // namespace kavira::cli
