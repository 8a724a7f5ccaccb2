/*
 * Keeps short strings in one QSettings object that lives until the process ends. The user-name
 * calls only pass a fixed key to value(), setValue() and remove(), which do the reading and
 * writing, and both changing calls finish with sync().
 */
#include "shell/Preferences.h"

#include <QSettings>

namespace kavira {

namespace {
const QString kUserNameKey = QStringLiteral("username");
}

Preferences& Preferences::instance()
{
    static Preferences preferences;
    return preferences;
}

Preferences::Preferences()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Kavira"), QStringLiteral("Kavira")))
{}

// Defined here, where QSettings is a complete type: unique_ptr needs that to delete it, and the
// header only forward-declares the class.
Preferences::~Preferences() = default;

std::optional<QString> Preferences::value(const QString& key) const
{
    const QVariant stored = m_settings->value(key);
    // Invalid means the key is absent; a stored empty string is valid and comes back as an empty
    // QString.
    if (!stored.isValid()) {
        return std::nullopt;
    }
    return stored.toString();
}

void Preferences::setValue(const QString& key, const QString& value)
{
    m_settings->setValue(key, value);
    // Written through at once: a crash right after sign-in must not lose the user name.
    m_settings->sync();
}

void Preferences::remove(const QString& key)
{
    m_settings->remove(key);
    m_settings->sync();
}

std::optional<QString> Preferences::lastUserName() const
{
    return value(kUserNameKey);
}

void Preferences::setLastUserName(const QString& userName)
{
    setValue(kUserNameKey, userName);
}

void Preferences::removeLastUserName()
{
    remove(kUserNameKey);
}

} // namespace kavira
