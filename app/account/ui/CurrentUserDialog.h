#pragma once

#include "shell/ui/OverlayDialog.h"

class QLabel;
class QPushButton;

namespace kavira {

// Who is signed in, with the way out: "lock_user" closes the dialog and locks the vault,
// "logout" closes it and asks for confirmation in the logout dialog, "close" only closes it.
// A click beside the card closes it too.
class CurrentUserDialog : public OverlayDialog
{
    Q_OBJECT

public:
    explicit CurrentUserDialog(QWidget* host);

    // Shows the dialog over host's window without waiting for it.
    static CurrentUserDialog* open(QWidget* host);

    QLabel* messageLabel() const { return m_message; }
    QPushButton* lockButton() const { return m_lockButton; }
    QPushButton* logoutButton() const { return m_logoutButton; }
    QPushButton* closeButton() const { return m_closeButton; }

private:
    void lock();
    void logout();

    QLabel* m_message = nullptr;
    QPushButton* m_lockButton = nullptr;
    QPushButton* m_logoutButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};

} // namespace kavira
