#pragma once

#include <QString>

namespace kavira {

// Who is signed in. Immutable once built: a new sign-in builds a new one.
class CurrentUser
{
public:
    CurrentUser(QString userName, QString masterPassword, QString hint)
        : m_userName(std::move(userName)), m_masterPassword(std::move(masterPassword)),
          m_hint(std::move(hint))
    {}

    // The account's e-mail address exactly as typed (case kept).
    const QString& userName() const { return m_userName; }
    // The key text for field and attachment encryption. Never logged or shown.
    const QString& masterPassword() const { return m_masterPassword; }
    // The password hint the server sent at sign-in; empty when none.
    const QString& hint() const { return m_hint; }

private:
    QString m_userName;
    QString m_masterPassword;
    QString m_hint;
};

} // namespace kavira
