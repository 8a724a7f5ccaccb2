/*
 * Keeps one token in the current user's vault as text encrypted with the master password, and
 * gives it back only when decryption yields something isToken accepts.
 */
#include "account/KeptToken.h"

#include "protect/CipherError.h"
#include "protect/FieldCipher.h"
#include "session/AppState.h"
#include "shell/KillPoint.h"
#include "store/SettingsRepository.h"

#include <QDebug>

namespace kavira {

bool KeptToken::isToken(const QString& text)
{
    if (text.isEmpty() || text.size() > 512) {
        return false;
    }
    for (const QChar c : text) {
        // The range leaves out the space, 0x20, and the delete character, 0x7f, so "ab c" is
        // refused at its third character.
        if (c.unicode() < 0x21 || c.unicode() > 0x7e) {
            return false;
        }
    }
    return true;
}

QCoro::Task<std::optional<QString>> KeptToken::read()
{
    const std::optional<CurrentUser> user = AppState::instance().currentUser();
    if (!user) {
        co_return std::nullopt;
    }
    auto reading = SettingsRepository::getSetting(kSetting);
    const std::optional<QString> stored = co_await reading;
    if (!stored || stored->isEmpty()) {
        co_return std::nullopt;
    }
    try {
        const QString token = FieldCipher::decryptText(*stored, user->masterPassword());
        if (isToken(token)) {
            co_return token;
        }
    } catch (const CipherError&) {
    }
    // Both a CipherError and decrypted text that fails isToken end here.
    qDebug() << "the kept sign-in token does not decrypt; the next request signs in again";
    co_return std::nullopt;
}

// The token is not tested here; one that isToken refuses would be stored and later read as none.
QCoro::Task<void> KeptToken::write(QString token)
{
    const std::optional<CurrentUser> user = AppState::instance().currentUser();
    if (!user) {
        co_return;
    }
    KAVIRA_KILL_POINT("keep-token", "write");
    auto storing =
        SettingsRepository::setSetting(kSetting, FieldCipher::encryptText(token, user->masterPassword()));
    co_await storing;
}

} // namespace kavira
