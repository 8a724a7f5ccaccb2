/*
 * Prints what the account operations report, flushing after each message. Toasts of every kind,
 * success and progress included, go to standard error, which keeps them out of output that is
 * piped on.
 */
#include "ConsolePage.h"

#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"

#include <cstdio>

namespace kavira::cli {

void ConsolePage::printError(const QString& text)
{
    // The text is passed through %s, so a percent sign in it is printed as it is.
    std::fprintf(stderr, "kavira-cli: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

void ConsolePage::printInfo(const QString& text)
{
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void ConsolePage::errorToast(const QString& message)
{
    printError(message);
}

void ConsolePage::successToast(const QString& message)
{
    printError(message);
}

void ConsolePage::progressToast(const QString& message)
{
    printError(message);
}

void ConsolePage::showActivationPane()
{
    printError(QStringLiteral("the account's e-mail address is not activated yet: run "
                              "`kavira-cli activate EMAIL CODE` with the code from the activation e-mail"));
}

void ConsolePage::showCreatedAccount(const QString& email)
{
    // The single arg() call fills both places of %1, the name and the suggested command.
    printInfo(
        QStringLiteral("account created for %1; activate it with `kavira-cli activate %1 CODE`").arg(email));
}

void ConsolePage::openUserCreatedDialog(const QString& email)
{
    printError(fillPlaceholder(translate(LocaleKey::UserCreatedInfo), email));
}

void ConsolePage::openMainScreen()
{
    m_mainScreenOpened = true;
}

} // namespace kavira::cli
