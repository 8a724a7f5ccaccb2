/*
 * Watches the key presses of the whole application in one event filter and turns Return or Enter
 * on a focused, enabled button into a click.
 */
#include "shell/ui/ButtonKeys.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

namespace kavira {

void ButtonKeys::install()
{
    // Becomes null when the application deletes the filter, its child, so a later application
    // object gets a new one.
    static QPointer<ButtonKeys> installed;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || installed) {
        return;
    }
    installed = new ButtonKeys(app);
    app->installEventFilter(installed);
}

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
        return false;
    }
    // Enter on the number pad carries KeypadModifier, which must not count here; Ctrl+Enter is
    // still passed on.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || modifiers != Qt::NoModifier || !button->hasFocus() || !button->isEnabled()) {
        return false;
    }
    // A held key clicks once; its repeats are consumed without a click.
    if (!key->isAutoRepeat()) {
        button->click();
    }
    return true;
}

} // namespace kavira
