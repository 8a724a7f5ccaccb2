/*
 * Two test doubles that stand in for the interfaces the account operations talk to. Each override
 * turns its call into one string and appends it to a public list, so a test compares that list
 * with the expected sequence. The lists grow until a test clears them.
 */
#pragma once

// Records what the account operations ask of the sign-in page and the toasts, in order.

#include "account/SignInPageCallbacks.h"
#include "session/FeedbackSink.h"

#include <QStringList>

namespace kavira::test {

class RecordingPage : public SignInPageCallbacks
{
public:
    void showActivationPane() override { calls.append(QStringLiteral("showActivationPane")); }
    void clearMasterPassword() override { calls.append(QStringLiteral("clearMasterPassword")); }
    void showCreatedAccount(const QString& email) override
    {
        // The address follows a colon, so one string comparison checks both the call and its
        // argument.
        calls.append(QStringLiteral("showCreatedAccount:") + email);
    }
    void openUserCreatedDialog(const QString& email) override
    {
        calls.append(QStringLiteral("openUserCreatedDialog:") + email);
    }
    void openMainScreen() override { calls.append(QStringLiteral("openMainScreen")); }

    QStringList calls;
};

class RecordingFeedback : public FeedbackSink
{
public:
    // The prefix keeps errors, successes and progress apart even when their texts are equal.
    void errorToast(const QString& message) override { toasts.append(QStringLiteral("error:") + message); }
    void successToast(const QString& message) override
    {
        toasts.append(QStringLiteral("success:") + message);
    }
    void progressToast(const QString& message) override
    {
        toasts.append(QStringLiteral("progress:") + message);
    }

    QStringList toasts;
};

} // namespace kavira::test
