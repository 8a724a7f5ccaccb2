#pragma once

#include <QPointer>
#include <QWidget>

#include <initializer_list>
#include <vector>

namespace kavira {

// Keeps the keyboard focus within a group of buttons that swap places (a row whose "new" button
// gives way to "edit" and "delete"). Made before the change, it notes whether one of them held the
// focus; handOver after the change gives the focus to the first visible of the candidates when
// the one that held it has gone. Without it, hiding the focused button sends the focus on to
// whatever comes next in the window (the editor's cancel button, for one).
class FocusHandover
{
public:
    explicit FocusHandover(std::initializer_list<QWidget*> group);
    void handOver(std::initializer_list<QWidget*> candidates) const;

private:
    std::vector<QPointer<QWidget>> m_group;
    bool m_held = false;
};

} // namespace kavira
