#include "VaultSession.h"

#include "account/KeptToken.h"
#include "account/TokenRenewal.h"
#include "session/AppState.h"
#include "session/SignedInUser.h"
#include "shell/Preferences.h"
#include "store/VaultDatabase.h"

#include <QDebug>

#include <exception>

namespace kavira::cli {

VaultSession::VaultSession(AccountOperations& operations) : m_operations(operations) {}

void VaultSession::keepTokens()
{
    TokenRenewal::instance().setKeepInVault(true);
}

QCoro::Task<AccountOutcome> VaultSession::open(QString userName, QString masterPassword)
{
    // As the lock pane when this machine holds the user's vault, else as the password pane: a new
    // empty vault that the first synchronisation fills.
    const bool unlock = VaultDatabase::vaultFileExists(userName);
    if (unlock) {
        auto resuming = resume(userName, masterPassword);
        m_resumed = co_await resuming;
        if (m_resumed) {
            co_return AccountOutcome::Done;
        }
    }
    auto signingIn = signIn(userName, masterPassword, !unlock);
    co_return co_await signingIn;
}

QCoro::Task<AccountOutcome> VaultSession::signIn(QString userName, QString masterPassword,
                                                 bool replaceLocalVault)
{
    auto signingIn = m_operations.signIn(userName, masterPassword, replaceLocalVault);
    const AccountOutcome outcome = co_await signingIn;
    if (outcome == AccountOutcome::Done) {
        auto keeping = keepCurrentToken();
        co_await keeping;
    }
    co_return outcome;
}

QCoro::Task<void> VaultSession::keepCurrentToken()
{
    const std::optional<QString> token = AppState::instance().accountToken();
    if (!token || !KeptToken::isToken(*token)) {
        co_return;
    }
    // Not keeping it costs the next command one sign-in, nothing more.
    try {
        auto keeping = KeptToken::write(*token);
        co_await keeping;
    } catch (const std::exception& error) {
        qDebug() << "the sign-in token is not kept:" << error.what();
    }
}

QCoro::Task<bool> VaultSession::resume(QString userName, QString masterPassword)
{
    AppState& state = AppState::instance();
    state.setCurrentUser(CurrentUser(userName, masterPassword, QString()));
    std::optional<QString> token;
    try {
        VaultDatabase& database = VaultDatabase::instance();
        auto closing = database.closeVault();
        co_await closing;
        auto opening = database.openVault();
        co_await opening;
        // The proof an offline sign-in asks for; without it the kept token is not even read.
        auto verifying = AccountOperations::verifyOffline();
        if (co_await verifying) {
            auto reading = KeptToken::read();
            token = co_await reading;
        } else {
            qDebug() << "the master password is not proven by this vault; signing in with the service";
        }
    } catch (const std::exception& error) {
        // A vault that cannot be read here: the sign-in says what is wrong with it.
        qDebug() << "the kept session cannot be resumed:" << error.what();
    }
    if (!token) {
        // Nothing of this attempt stays: the sign-in starts from where the command began.
        state.setCurrentUser(std::nullopt);
        try {
            auto closing = VaultDatabase::instance().closeVault();
            co_await closing;
        } catch (const std::exception& error) {
            qDebug() << "closing the vault:" << error.what();
        }
        co_return false;
    }
    // What an accepted sign-in leaves, but the hint (the vault has it) and the service's word.
    qDebug() << "going on with the kept sign-in token";
    Preferences::instance().setLastUserName(userName);
    SignedInUser::directory(); // creates the folder with missing parents
    state.setAccountToken(*token);
    state.setOffline(false);
    co_return true;
}

} // namespace kavira::cli
