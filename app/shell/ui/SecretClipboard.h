#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace kavira {

// Puts texts on the system clipboard. A secret (a password) is marked for clipboard managers as
// one they should not keep in their history ("x-kde-passwordManagerHint": "secret") and is
// cleared from the clipboard kClearAfterMs after it was copied, unless the clipboard holds
// something else by then. UI thread only.
class SecretClipboard : public QObject
{
    Q_OBJECT

public:
    // A setting of its own later; one constant until then.
    static constexpr qint64 kClearAfterMs = 30'000;
    static inline const QString kPasswordManagerHint = QStringLiteral("x-kde-passwordManagerHint");

    // Milliseconds on any steady scale; tests give their own.
    using Clock = std::function<qint64()>;

    static SecretClipboard& instance();

    // Plain text, kept as long as the clipboard keeps it.
    static void copyText(const QString& text);
    // Plain text with the secret hint, cleared when due.
    void copySecret(const QString& text);

    // Clears the clipboard when the secret copied last is due and still on it; the timer calls it,
    // and so may a test that has moved its clock on.
    void clearIfDue();
    // Whether a copied secret still waits to be cleared.
    bool secretPending() const { return !m_secret.isEmpty(); }

    void setClock(Clock clock);

private:
    SecretClipboard();
    void armTimer();

    Clock m_clock;
    QTimer m_timer;
    QString m_secret;
    qint64 m_dueAt = 0;
};

} // namespace kavira
