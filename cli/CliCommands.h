#pragma once

#include "CliArguments.h"
#include "ConsolePage.h"
#include "account/AccountOperations.h"
#include "shell/EventBus.h"

#include <QObject>
#include <qcoro/qcorotask.h>

namespace kavira::cli {

// Runs one command of kavira-cli through the account operations of the core and turns the
// outcome into the exit status (ExitStatus.h).
class CliCommands
{
public:
    explicit CliCommands(CliArguments arguments);

    // Never throws: every failure becomes a message on standard error and its exit status.
    QCoro::Task<int> run();

    static int exitStatusOf(AccountOutcome outcome);

private:
    QCoro::Task<int> runCommand();
    QCoro::Task<int> createAccount();
    QCoro::Task<int> activate();
    QCoro::Task<int> signIn();
    QCoro::Task<int> logOut();
    int lock();
    // Loads the service address and secret; throws ServiceConfig::Error.
    void configureService() const;
    // Closes the vault so that nothing is left half-written when the process ends.
    static QCoro::Task<void> closeVault();

    CliArguments m_arguments;
    ConsolePage m_page;
    AccountOperations m_operations;
    // Transport failures are shown and logged as the application's home page does.
    QObject m_receiver;
    Subscription m_networkFailures;
};

} // namespace kavira::cli
