#pragma once

#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace kavira {

// The persistent preference store: short strings by key, kept by QSettings in the platform's
// per-user settings (an INI file under the configuration folder on Linux, the registry on
// Windows). Loaded once per process; every later call reuses that copy. UI thread only.
class Preferences
{
public:
    static Preferences& instance();

    std::optional<QString> value(const QString& key) const;
    void setValue(const QString& key, const QString& value);
    void remove(const QString& key);

    // "username": the user name of the last user who signed in on this machine.
    std::optional<QString> lastUserName() const;
    void setLastUserName(const QString& userName);
    void removeLastUserName();

    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

private:
    Preferences();

    std::unique_ptr<QSettings> m_settings;
};

} // namespace kavira
