/*
 * Runs the parsed command and reports how it ended as an exit status. run() is the outer boundary
 * that turns exceptions into a message and a status; runCommand() picks the coroutine for the
 * command, which reads its input, awaits the account operation and maps the outcome with
 * exitStatusOf(). Creating, activating and signing in load the service configuration first, so a
 * bad one is reported before a password is asked for. Activating and signing in also close the
 * vault before they print success.
 */
#include "CliCommands.h"

#include "ExitStatus.h"
#include "MasterPasswordSource.h"
#include "UsageError.h"
#include "VaultCommands.h"
#include "VaultSession.h"
#include "server/ServiceConfig.h"
#include "shell/AppLog.h"
#include "shell/Preferences.h"
#include "shell/TextTable.h"
#include "store/VaultDatabase.h"

#include <exception>

namespace kavira::cli {

// m_page is passed twice because one object plays both parts, the toasts and the sign-in page. It
// is declared before m_operations in the class, so it is built first and destroyed later.
CliCommands::CliCommands(CliArguments arguments)
    : m_arguments(std::move(arguments)), m_operations(m_page, m_page)
{
    VaultSession::keepTokens();
    m_networkFailures =
        EventBus::instance().subscribe<NetworkFailed>(&m_receiver, [](const NetworkFailed& event) {
            AppLog::instance().log(QStringLiteral("Http Error"), event.message);
            ConsolePage::printError(event.message);
        });
}

// There is no default label, so a compiler that checks switches over enums can point out an
// outcome added later. Outcomes that break out of the switch share the message at the end and
// count as refused.
int CliCommands::exitStatusOf(AccountOutcome outcome)
{
    switch (outcome) {
    case AccountOutcome::Done:
    // An offline unlock is a success for scripts: it gives 0 just as a sign-in at the service
    // does.
    case AccountOutcome::DoneOffline:
        return ExitStatus::Done;
    case AccountOutcome::Refused:
        return ExitStatus::Refused;
    case AccountOutcome::TransportFailed:
        // No message is printed here, since the NetworkFailed handler set up in the constructor
        // prints the transport failures it is told of.
        return ExitStatus::NetworkFailure;
    case AccountOutcome::BadReply:
        ConsolePage::printError(QStringLiteral("the service's reply could not be used"));
        return ExitStatus::NetworkFailure;
    case AccountOutcome::WrongMasterPassword:
        return ExitStatus::WrongMasterPassword;
    case AccountOutcome::NotActivated:
        return ExitStatus::NotActivated;
    case AccountOutcome::InvalidInput:
        return ExitStatus::Usage;
    case AccountOutcome::OtherStatus:
    case AccountOutcome::AlreadyRunning:
        break;
    }
    ConsolePage::printError(QStringLiteral("the service did not complete the request"));
    return ExitStatus::Refused;
}

QCoro::Task<int> CliCommands::run()
{
    try {
        auto running = runCommand();
        // An exception thrown inside the command's coroutine comes out at this co_await, which is
        // why the await has to stand inside the try block.
        co_return co_await running;
    } catch (const UsageError& error) {
        ConsolePage::printError(QString::fromStdString(error.what()));
        co_return ExitStatus::Usage;
    } catch (const ServiceConfig::Error& error) {
        ConsolePage::printError(QString::fromStdString(error.what()));
        co_return ExitStatus::Usage;
    } catch (const std::exception& error) {
        ConsolePage::printError(QString::fromStdString(error.what()));
        co_return ExitStatus::LocalFailure;
    }
}

QCoro::Task<int> CliCommands::runCommand()
{
    if (m_arguments.vault) {
        // The object lives in this coroutine's frame, so its run() must be awaited here; handing
        // the task on unawaited would leave it working on a destroyed object.
        VaultCommands vault(m_arguments, *m_arguments.vault, m_operations);
        auto running = vault.run();
        co_return co_await running;
    }
    const QString& command = m_arguments.command;
    if (command == QStringLiteral("create-account")) {
        auto running = createAccount();
        co_return co_await running;
    }
    if (command == QStringLiteral("activate")) {
        auto running = activate();
        co_return co_await running;
    }
    if (command == QStringLiteral("sign-in")) {
        auto running = signIn();
        co_return co_await running;
    }
    if (command == QStringLiteral("log-out")) {
        auto running = logOut();
        co_return co_await running;
    }
    // Whatever has no branch above ends here. A command added to the table in CliArguments.cpp
    // needs its own branch, or it would lock the vault.
    co_return lock();
}

void CliCommands::configureService() const
{
    ServiceConfig::install(ServiceConfig::load(
        ServiceConfig::Overrides{m_arguments.serviceUrl, m_arguments.signatureSecretFile}));
}

QCoro::Task<void> CliCommands::closeVault()
{
    auto closing = VaultDatabase::instance().closeVault();
    co_await closing;
}

QCoro::Task<int> CliCommands::createAccount()
{
    configureService();
    const QString email = m_arguments.operands[0];
    QString repeated;
    const QString password = MasterPasswordSource::readRepeated(&repeated);
    // Bad input ends with the usage status before the operation starts. With the password from the
    // environment both texts are equal, so they cannot differ here.
    if (const auto problem = AccountOperations::accountInputProblem(email, password, repeated)) {
        ConsolePage::printError(translate(*problem));
        co_return ExitStatus::Usage;
    }
    auto creating = m_operations.createAccount(email, password, m_arguments.hint.value_or(QString()));
    co_return exitStatusOf(co_await creating);
}

QCoro::Task<int> CliCommands::activate()
{
    configureService();
    const QString email = m_arguments.operands[0];
    const QString password = MasterPasswordSource::read("Master password: ");
    auto activating = m_operations.activateAccount(email, m_arguments.operands[1], password);
    const AccountOutcome outcome = co_await activating;
    // The token is kept while the vault is still open, because it is stored in the vault; this has
    // to come before closeVault().
    if (outcome == AccountOutcome::Done) {
        auto keeping = VaultSession::keepCurrentToken();
        co_await keeping;
    }
    // The vault is closed whatever the outcome, and the success message waits until that is done.
    auto closing = closeVault();
    co_await closing;
    if (outcome == AccountOutcome::Done) {
        ConsolePage::printInfo(QStringLiteral("account activated; signed in as %1").arg(email));
    }
    co_return exitStatusOf(outcome);
}

QCoro::Task<int> CliCommands::signIn()
{
    configureService();
    const QString email = m_arguments.operands[0];
    const QString password = MasterPasswordSource::read("Master password: ");
    // As the lock pane when this machine holds the user's vault, else as the password pane.
    const bool unlock = VaultDatabase::vaultFileExists(email);
    VaultSession session(m_operations);
    // unlock is settled before this call, because signing in creates the vault file when there is
    // none; looked up afterwards, it could not tell the two messages below apart.
    auto signingIn = session.signIn(email, password, !unlock);
    const AccountOutcome outcome = co_await signingIn;
    auto closing = closeVault();
    co_await closing;
    if (outcome == AccountOutcome::Done) {
        ConsolePage::printInfo(unlock
                                   ? QStringLiteral("signed in as %1; local vault unlocked").arg(email)
                                   : QStringLiteral("signed in as %1; new local vault created").arg(email));
    } else if (outcome == AccountOutcome::DoneOffline) {
        ConsolePage::printInfo(
            QStringLiteral("the service cannot be reached; local vault of %1 unlocked offline").arg(email));
    }
    co_return exitStatusOf(outcome);
}

int CliCommands::lock()
{
    AccountOperations::lockVault();
    ConsolePage::printInfo(QStringLiteral("locked"));
    return ExitStatus::Done;
}

QCoro::Task<int> CliCommands::logOut()
{
    // Read before logging out, so that the message can name the user whatever the clean-up does to
    // the preferences.
    const std::optional<QString> userName = Preferences::instance().lastUserName();
    auto cleaning = AccountOperations::logOut();
    co_await cleaning;
    // The clean-up runs even when no user is remembered, and that case ends with Done too.
    ConsolePage::printInfo(
        userName ? QStringLiteral("logged out %1; this machine's copy of the vault is deleted").arg(*userName)
                 : QStringLiteral("no user was signed in on this machine"));
    co_return ExitStatus::Done;
}

} // namespace kavira::cli
