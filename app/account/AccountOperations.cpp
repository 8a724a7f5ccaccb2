/*
 * Runs the account operations as coroutines over the server requests, the vault database and the
 * process-wide AppState. A sign-in goes from the service's reply to enterVault, or to enterOffline
 * when the transport fails. Both make the user current first, because the password checks read the
 * user from AppState, then prepare the files, check the password and end at the main screen or in
 * refuseMasterPassword. Activation ends in a sign-in of its own; locking and logging out clear the
 * shared state and publish an event.
 */
#include "account/AccountOperations.h"

#include "account/SignInPageCallbacks.h"
#include "attachments/TemporaryFolder.h"
#include "protect/CipherError.h"
#include "protect/Digests.h"
#include "protect/FieldCipher.h"
#include "server/AccountReply.h"
#include "server/AccountRequests.h"
#include "server/ReplyFormatError.h"
#include "session/AppState.h"
#include "session/FeedbackSink.h"
#include "session/SignedInUser.h"
#include "shell/AppLog.h"
#include "shell/AppPaths.h"
#include "shell/EventBus.h"
#include "shell/LocaleKeys.h"
#include "shell/Preferences.h"
#include "shell/TextTable.h"
#include "store/SettingsRepository.h"
#include "store/VaultDatabase.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <exception>

namespace kavira {

namespace {

QString statusText(const std::optional<int>& status)
{
    return status ? QString::number(*status) : QStringLiteral("none");
}

const QString kPasswordSetting = QStringLiteral("Password");
const QString kHintSetting = QStringLiteral("PasswordHint");
// The key check: a known text encrypted with the master password, so that a password can be shown
// to be the vault's key without the service.
const QString kKeyCheckSetting = QStringLiteral("PasswordCheck");
// storeKeyCheck and verifyOffline share this text: changing it makes key checks stored earlier
// fail, and those vaults then stay closed offline until the next online sign-in writes a new one.
const QString kKeyCheckText = QStringLiteral("Kavira vault key check");

// One sign-in at a time in the whole process.
bool g_signInRunning = false;

// Holds g_signInRunning for as long as the object lives. As a local of the signIn coroutine it is
// destroyed at each co_return and when an exception leaves the body, so a database error in a
// later step cannot leave the flag set and block the next attempts.
class SignInRunning
{
public:
    SignInRunning() { g_signInRunning = true; }
    ~SignInRunning() { g_signInRunning = false; }
    SignInRunning(const SignInRunning&) = delete;
    SignInRunning& operator=(const SignInRunning&) = delete;
};

std::optional<AccountReply> readReply(const TransportResult& result, const char* operation)
{
    try {
        return readAccountReply(result.body);
    } catch (const ReplyFormatError& error) {
        qDebug() << operation << "reply not understood:" << error.what();
        return std::nullopt;
    }
}

// Goes on to the next path after a failed removal. Building the path list can throw before
// anything is deleted, which is why lockVault and logOut wrap the call.
void deleteTemporaryFiles()
{
    for (const QString& path : AccountOperations::temporaryFilePaths()) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            qDebug().noquote() << "cannot delete the temporary file" << path;
        }
    }
}

} // namespace

AccountOperations::AccountOperations(SignInPageCallbacks& page, FeedbackSink& feedback)
    : m_page(page), m_feedback(feedback)
{}

QCoro::Task<AccountOutcome> AccountOperations::signIn(QString userName, QString masterPassword,
                                                      bool replaceLocalVault)
{
    // No co_await lies between this test and setting the flag, so a second sign-in on the UI
    // thread cannot slip in. The test must precede the guard, whose destructor would otherwise
    // clear the flag of the running sign-in.
    if (g_signInRunning) {
        qDebug() << "sign-in: another sign-in is running; this one is ignored";
        co_return AccountOutcome::AlreadyRunning;
    }
    const SignInRunning running;

    auto pending = AccountRequests::sendSignIn(userName, masterPassword);
    const TransportResult result = co_await pending;
    if (!result.ok) {
        qDebug() << "sign-in: transport error" << result.code;
        // Only a transport failure leads here; a refusal is read from a reply further down and
        // never opens the vault offline. replaceLocalVault is not passed on, because a deleted
        // vault could not be refilled without the service.
        if (VaultDatabase::vaultFileExists(userName)) {
            auto entering = enterOffline(userName, masterPassword);
            co_return co_await entering;
        }
        co_return AccountOutcome::TransportFailed;
    }
    const std::optional<AccountReply> reply = readReply(result, "sign-in");
    if (!reply) {
        co_return AccountOutcome::BadReply;
    }
    if (reply->isRefused()) {
        AppLog::instance().log(QStringLiteral("Login"), reply->errorMessage);
        m_feedback.errorToast(*reply->errorMessage);
        co_return AccountOutcome::Refused;
    }
    qDebug().noquote() << "sign-in: status" << statusText(reply->status);
    // status is optional, and an empty one equals neither 1 nor 2, so a reply without a status
    // falls through both tests to OtherStatus.
    if (reply->status == 1) {
        if (!reply->token) {
            qDebug() << "sign-in: the accepted reply carries no token; nothing was changed";
            co_return AccountOutcome::BadReply;
        }
        AppState::instance().setAccountToken(*reply->token);
        auto entering =
            enterVault(userName, masterPassword, reply->hint.value_or(QString()), replaceLocalVault);
        co_return co_await entering;
    }
    if (reply->status == 2) {
        m_page.showActivationPane();
        co_return AccountOutcome::NotActivated;
    }
    co_return AccountOutcome::OtherStatus;
}

QCoro::Task<AccountOutcome> AccountOperations::enterVault(QString userName, QString masterPassword,
                                                          QString hint, bool replaceLocalVault)
{
    AppState::instance().setCurrentUser(CurrentUser(userName, masterPassword, hint));
    auto preparing = prepareUserFiles(userName, hint, replaceLocalVault);
    co_await preparing;
    auto verifying = verifyMasterPassword();
    if (co_await verifying) {
        // signIn comes here only after the service accepted the password, which is what lets a
        // later verifyOffline rely on the key check. An error while storing it leaves the main
        // screen unopened.
        auto storing = storeKeyCheck();
        co_await storing;
        AppState::instance().setOffline(false);
        m_page.clearMasterPassword();
        m_page.openMainScreen();
        co_return AccountOutcome::Done;
    }
    auto refusing = refuseMasterPassword();
    co_return co_await refusing;
}

QCoro::Task<AccountOutcome> AccountOperations::enterOffline(QString userName, QString masterPassword)
{
    AppState& state = AppState::instance();
    state.setCurrentUser(CurrentUser(userName, masterPassword, QString()));
    // The empty hint leaves the stored one untouched and false keeps the vault file, so the data
    // needed for the check survives.
    auto preparing = prepareUserFiles(userName, QString(), false);
    co_await preparing;
    auto verifying = verifyOffline();
    if (co_await verifying) {
        qDebug() << "sign-in: the service cannot be reached; the vault opens offline";
        // With no token held, the next TokenRenewal::renew finds nothing to reuse and signs in.
        // storeKeyCheck is not called on this path, since the service has confirmed nothing.
        state.setAccountToken(std::nullopt);
        state.setOffline(true);
        m_page.clearMasterPassword();
        m_page.openMainScreen();
        co_return AccountOutcome::DoneOffline;
    }
    auto refusing = refuseMasterPassword();
    co_return co_await refusing;
}

// Serves the online and the offline mismatch. The user is still current and the vault still open,
// so the hint can be read; its key is the user name, so it decrypts although the typed password is
// wrong.
QCoro::Task<AccountOutcome> AccountOperations::refuseMasterPassword()
{
    auto reading = readPasswordHint();
    const std::optional<QString> storedHint = co_await reading;
    m_feedback.errorToast(storedHint ? QStringLiteral("username or password error. hit is ") +
                                           cappedHint(*storedHint)
                                     : QStringLiteral("username or password error"));
    co_return AccountOutcome::WrongMasterPassword;
}

// The order matters: the vault is closed before its file may be deleted, and the deletion comes
// before openVault creates a new file. The hint is last because setSetting needs the open vault.
QCoro::Task<void> AccountOperations::prepareUserFiles(QString userName, QString hint, bool replaceLocalVault)
{
    Preferences::instance().setLastUserName(userName);
    SignedInUser::directory(); // creates the folder with missing parents
    VaultDatabase& database = VaultDatabase::instance();
    auto closing = database.closeVault();
    co_await closing;
    if (replaceLocalVault) {
        auto deleting = database.deleteVaultFile();
        co_await deleting;
    }
    auto opening = database.openVault();
    co_await opening;
    if (!hint.isEmpty()) {
        auto storing = SettingsRepository::setSetting(kHintSetting, FieldCipher::encryptText(hint, userName));
        co_await storing;
    }
}

QCoro::Task<bool> AccountOperations::verifyMasterPassword()
{
    const std::optional<CurrentUser> user = AppState::instance().currentUser();
    if (!user || !VaultDatabase::vaultFileExists(user->userName())) {
        co_return false;
    }
    auto reading = SettingsRepository::getSetting(kPasswordSetting);
    const std::optional<QString> stored = co_await reading;
    // A missing or empty setting counts as a mismatch, so a vault without a digest lets no
    // password through. The hex texts are compared exactly, including letter case.
    co_return stored && !stored->isEmpty() && *stored == sha256Hex(user->masterPassword());
}

QCoro::Task<bool> AccountOperations::verifyOffline()
{
    auto matching = verifyMasterPassword();
    if (!co_await matching) {
        co_return false;
    }
    // Read again because the user may have been cleared during the wait, for example by lockVault.
    const std::optional<CurrentUser> user = AppState::instance().currentUser();
    if (!user) {
        co_return false;
    }
    auto reading = SettingsRepository::getSetting(kKeyCheckSetting);
    const std::optional<QString> stored = co_await reading;
    if (!stored || stored->isEmpty()) {
        qDebug() << "offline: the vault holds no key check; it opens only with the service";
        co_return false;
    }
    // A wrong key can show itself as a CipherError or as text other than kKeyCheckText, and both
    // give false. Database errors from the reading above lie outside this try and reach the
    // caller.
    try {
        co_return FieldCipher::decryptText(*stored, user->masterPassword()) == kKeyCheckText;
    } catch (const CipherError&) {
        co_return false;
    }
}

QCoro::Task<void> AccountOperations::storeKeyCheck()
{
    const std::optional<CurrentUser> user = AppState::instance().currentUser();
    if (!user) {
        co_return;
    }
    const QString check = FieldCipher::encryptText(kKeyCheckText, user->masterPassword());
    auto reading = SettingsRepository::getSetting(kKeyCheckSetting);
    // Skips the write when the vault already holds this exact ciphertext. A missing value, or one
    // made with an earlier password, differs and is overwritten.
    if (co_await reading == check) {
        co_return;
    }
    auto storing = SettingsRepository::setSetting(kKeyCheckSetting, check);
    co_await storing;
}

QCoro::Task<std::optional<QString>> AccountOperations::readPasswordHint()
{
    const std::optional<CurrentUser> user = AppState::instance().currentUser();
    if (!user || !VaultDatabase::vaultFileExists(user->userName())) {
        co_return std::nullopt;
    }
    auto reading = SettingsRepository::getSetting(kHintSetting);
    const std::optional<QString> stored = co_await reading;
    if (!stored || stored->isEmpty()) {
        co_return std::nullopt;
    }
    // The key must stay the same as in prepareUserFiles, which encrypts the hint with the user
    // name; changing one side alone makes stored hints unreadable.
    try {
        co_return FieldCipher::decryptText(*stored, user->userName());
    } catch (const CipherError& error) {
        // A damaged hint must not turn a wrong password into a failed sign-in.
        qDebug() << "the stored password hint does not decrypt:" << error.what();
        co_return std::nullopt;
    }
}

QCoro::Task<AccountOutcome> AccountOperations::activateAccount(QString userName, QString code,
                                                               QString masterPassword)
{
    auto pending = AccountRequests::sendActivation(userName, code);
    const TransportResult result = co_await pending;
    if (!result.ok) {
        qDebug() << "activation: transport error" << result.code;
        co_return AccountOutcome::TransportFailed;
    }
    const std::optional<AccountReply> reply = readReply(result, "activation");
    if (!reply) {
        co_return AccountOutcome::BadReply;
    }
    if (reply->isRefused()) {
        AppLog::instance().log(QStringLiteral("Active"), reply->errorMessage);
        m_feedback.errorToast(*reply->errorMessage);
        co_return AccountOutcome::Refused;
    }
    qDebug().noquote() << "activation: status" << statusText(reply->status);
    if (reply->status != 1) {
        co_return AccountOutcome::OtherStatus;
    }
    // This method must not hold a SignInRunning itself, or this call would find the flag set and
    // return AlreadyRunning.
    auto signingIn = signIn(userName, masterPassword, true);
    co_return co_await signingIn;
}

QCoro::Task<AccountOutcome> AccountOperations::createAccount(QString email, QString masterPassword,
                                                             QString hint)
{
    // size() counts UTF-16 code units, so a character outside the basic plane, such as many emoji,
    // uses two of the allowed length. A hint of exactly kMaxHintLength passes.
    if (hint.size() > kMaxHintLength) {
        m_feedback.errorToast(hintTooLongMessage());
        co_return AccountOutcome::InvalidInput;
    }
    auto pending = AccountRequests::sendCreateAccount(email, masterPassword, hint);
    const TransportResult result = co_await pending;
    if (!result.ok) {
        qDebug() << "account creation: transport error" << result.code;
        co_return AccountOutcome::TransportFailed;
    }
    const std::optional<AccountReply> reply = readReply(result, "account creation");
    if (!reply) {
        co_return AccountOutcome::BadReply;
    }
    if (reply->isRefused()) {
        AppLog::instance().log(QStringLiteral("Create User"), reply->errorMessage);
        m_feedback.errorToast(*reply->errorMessage);
        co_return AccountOutcome::Refused;
    }
    m_page.openUserCreatedDialog(email);
    m_page.showCreatedAccount(email);
    m_feedback.successToast(translate(LocaleKey::UserCreated));
    co_return AccountOutcome::Done;
}

QString AccountOperations::hintTooLongMessage()
{
    return QStringLiteral("The password hint may have at most %1 characters.").arg(kMaxHintLength);
}

bool AccountOperations::isEmailAddress(const QString& text)
{
    // The pattern must match the whole text: \A...\z (a "$" alone would also accept a final
    // line break).
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(
            R"re(^(([^<>()[\]\\.,;:\s@\"]+(\.[^<>()[\]\\.,;:\s@\"]+)*)|(\".+\"))@((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\])|(([a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))$)re")),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

std::optional<QString> AccountOperations::accountInputProblem(const QString& email,
                                                              const QString& masterPassword,
                                                              const QString& repeatedMasterPassword)
{
    if (!isEmailAddress(email)) {
        return QString::fromLatin1(LocaleKey::EmailFormatError);
    }
    if (masterPassword != repeatedMasterPassword) {
        return QString::fromLatin1(LocaleKey::PasswordNotMatch);
    }
    return std::nullopt;
}

QStringList AccountOperations::temporaryFilePaths()
{
    return {TemporaryFolder::picturePath(), TemporaryFolder::recordingPath(),
            TemporaryFolder::newRecordingPath()};
}

// A failure with the temporary files is caught so that the lock itself still happens. The user is
// cleared before the event, so a subscriber that asks for the current user finds none.
void AccountOperations::lockVault()
{
    try {
        deleteTemporaryFiles();
    } catch (const std::exception& error) {
        qDebug() << "lock: temporary files:" << error.what();
    }
    AppState::instance().setCurrentUser(std::nullopt);
    EventBus::instance().publish(Locked{});
}

QCoro::Task<void> AccountOperations::logOut()
{
    AppState::instance().setCurrentUser(std::nullopt);
    AppState::instance().setAccountToken(std::nullopt);
    EventBus::instance().publish(LoggedOut{});

    // Decides below whether there is a folder to delete. The preference itself is removed only
    // after the vault and folder steps: the current user is already cleared, so the remembered
    // name is what still identifies them.
    const std::optional<QString> userName = Preferences::instance().lastUserName();
    try {
        auto deleting = VaultDatabase::instance().deleteVaultFile();
        co_await deleting;
    } catch (const std::exception& error) {
        qDebug() << "log-out: vault file:" << error.what();
    }
    if (userName) {
        try {
            const QString folder = SignedInUser::directory();
            if (!QDir(folder).removeRecursively()) {
                qDebug().noquote() << "log-out: cannot delete all of" << folder;
            }
        } catch (const std::exception& error) {
            qDebug() << "log-out: user folder:" << error.what();
        }
    }
    Preferences::instance().removeLastUserName();
    try {
        deleteTemporaryFiles();
    } catch (const std::exception& error) {
        qDebug() << "log-out: temporary files:" << error.what();
    }
}

QCoro::Task<std::optional<QString>> AccountOperations::rememberedUser()
{
    const std::optional<QString> userName = Preferences::instance().lastUserName();
    if (!userName || !VaultDatabase::vaultFileExists(*userName)) {
        co_return std::nullopt;
    }
    co_return userName;
}

std::optional<CurrentUser> AccountOperations::currentUser()
{
    return AppState::instance().currentUser();
}

} // namespace kavira
