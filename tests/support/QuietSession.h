#pragma once

// The sign-in page's reactions and the toasts of a program with no window (the benchmarks): nothing
// is shown; an error toast goes to standard error so that a failing run says why.
#include "account/SignInPageCallbacks.h"
#include "session/FeedbackSink.h"

#include <QString>

#include <cstdio>

namespace kavira::test {

class QuietPage : public SignInPageCallbacks
{
public:
    void showActivationPane() override {}
    void clearMasterPassword() override {}
    void showCreatedAccount(const QString&) override {}
    void openUserCreatedDialog(const QString&) override {}
    void openMainScreen() override {}
};

class QuietFeedback : public FeedbackSink
{
public:
    void errorToast(const QString& message) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(message));
    }
    void successToast(const QString&) override {}
    void progressToast(const QString&) override {}
};

} // namespace kavira::test
