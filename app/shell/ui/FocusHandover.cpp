/*
 * Remembers at construction whether a group member has the focus, and moves the focus in
 * handOver() only if one had it.
 */
#include "shell/ui/FocusHandover.h"

#include <QApplication>

namespace kavira {

FocusHandover::FocusHandover(std::initializer_list<QWidget*> group)
{
    const QWidget* focused = QApplication::focusWidget();
    for (QWidget* widget : group) {
        // Held as QPointer, so a button deleted before handOver() reads as null there.
        m_group.emplace_back(widget);
        m_held = m_held || (focused && widget == focused);
    }
}

void FocusHandover::handOver(std::initializer_list<QWidget*> candidates) const
{
    if (!m_held) {
        return;
    }
    const QWidget* focused = QApplication::focusWidget();
    for (const QPointer<QWidget>& widget : m_group) {
        if (widget && widget == focused && widget->isVisible()) {
            return; // the focused button is still there
        }
    }
    // Order is priority; null, hidden or disabled candidates are skipped, and if none fits the
    // focus stays put.
    for (QWidget* candidate : candidates) {
        if (candidate && candidate->isVisible() && candidate->isEnabled()) {
            candidate->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

} // namespace kavira
