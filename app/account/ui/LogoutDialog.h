#pragma once

#include "shell/ui/OverlayDialog.h"

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace kavira {

// The confirmation before the user's local data is deleted. "logout" first sends what this
// machine holds: a signed-in user's vault gets a synchronisation pass. When that pass ends well the
// dialog closes and starts the log-out (which tells the screens at once and deletes the files
// after). When it fails, or no pass can run (the vault is locked), and changes the service may not
// hold remain, the dialog says how many would be lost and waits: "logout" then logs out anyway,
// "cancel" keeps everything. "cancel" only closes it, also while the pass runs. It cannot be closed
// by a click beside it or by Escape.
class LogoutDialog : public OverlayDialog
{
    Q_OBJECT

public:
    enum class Stage
    {
        Asking,  // the question before anything ran
        Sending, // the pass runs
        Warning, // changes would be lost; "logout" logs out anyway
    };

    explicit LogoutDialog(QWidget* host);

    // Shows the dialog over host's window without waiting for it.
    static LogoutDialog* open(QWidget* host);

    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* logoutButton() const { return m_logoutButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    Stage stage() const { return m_stage; }

private:
    void logout();
    // The pass, then the count of what would be lost; logs out when nothing would be.
    QCoro::Task<void> sendThenLogOut();
    void finishLogOut();
    void showMessage(const QString& text);

    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_logoutButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    Stage m_stage = Stage::Asking;
};

} // namespace kavira
