/*
 * Copies texts and wipes a copied secret once its time is up. copySecret() records the text and a
 * due time and starts the timer; the timeout leads to clearIfDue(), which clears the clipboard
 * only if that text is still on it. An empty m_secret means nothing is pending.
 */
#include "shell/ui/SecretClipboard.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

namespace kavira {

namespace {
qint64 steadyNow()
{
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}
} // namespace

SecretClipboard& SecretClipboard::instance()
{
    static SecretClipboard clipboard;
    return clipboard;
}

SecretClipboard::SecretClipboard() : m_clock(steadyNow)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SecretClipboard::clearIfDue);
}

void SecretClipboard::copyText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void SecretClipboard::copySecret(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(kPasswordManagerHint, QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
    // A second secret replaces the first and restarts the full wait.
    m_secret = text;
    m_dueAt = m_clock() + kClearAfterMs;
    armTimer();
}

void SecretClipboard::clearIfDue()
{
    if (m_secret.isEmpty()) {
        return;
    }
    // Due at 130,000 and woken at 129,990, the timer is set again for 10 ms.
    if (m_clock() < m_dueAt) {
        armTimer();
        return;
    }
    // Something copied since (here or in another program) is the user's and stays.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->text() == m_secret) {
        clipboard->clear();
    }
    m_secret.clear();
    m_timer.stop();
}

void SecretClipboard::setClock(Clock clock)
{
    // An empty function restores the default clock. m_dueAt stays on the scale of the clock that
    // set it.
    m_clock = clock ? std::move(clock) : Clock(steadyNow);
}

void SecretClipboard::armTimer()
{
    // An overdue time becomes 0, and the upper bound keeps the value within an int.
    const qint64 remaining = std::clamp<qint64>(m_dueAt - m_clock(), 0, kClearAfterMs);
    m_timer.start(static_cast<int>(remaining));
}

} // namespace kavira
