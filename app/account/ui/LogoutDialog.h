#pragma once

#include "shell/ui/OverlayDialog.h"

class QLabel;
class QPushButton;

namespace kavira {

// The confirmation before the user's local data is deleted. "logout" closes the dialog and starts
// the log-out (which tells the screens at once and deletes the files after); "cancel" only closes
// it. It cannot be closed by a click beside it or by Escape.
class LogoutDialog : public OverlayDialog
{
    Q_OBJECT

public:
    explicit LogoutDialog(QWidget* host);

    // Shows the dialog over host's window without waiting for it.
    static LogoutDialog* open(QWidget* host);

    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* logoutButton() const { return m_logoutButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

private:
    void logout();

    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_logoutButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace kavira
