#pragma once

#include "shell/EventBus.h"

#include <QWidget>

class QToolButton;

namespace kavira {

// The page the vault screen's settings button opens above it: a bar with a back button and the
// title "setting". Its body is the empty page until the settings themselves are built; the page
// closes itself with the vault screen on Locked and LoggedOut.
class SettingsPage : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsPage(QWidget* parent = nullptr);

    QToolButton* backButton() const { return m_back; }
    void closePage();

private:
    void applyTheme();

    QWidget* m_bar = nullptr;
    QToolButton* m_back = nullptr;
    Subscription m_locked;
    Subscription m_loggedOut;
};

} // namespace kavira
