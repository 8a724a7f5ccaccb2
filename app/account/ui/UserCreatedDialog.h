#pragma once

#include "shell/ui/OverlayDialog.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace kavira {

// Tells that an account was registered and where its activation code went. Both the "close"
// button and the small close button of the title only close it; so does a click beside it.
class UserCreatedDialog : public OverlayDialog
{
    Q_OBJECT

public:
    UserCreatedDialog(QWidget* host, const QString& email);

    // Shows the dialog over host's window without waiting for it.
    static UserCreatedDialog* open(QWidget* host, const QString& email);

    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    QToolButton* titleCloseButton() const { return m_titleCloseButton; }
    QPushButton* closeButton() const { return m_closeButton; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QToolButton* m_titleCloseButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};

} // namespace kavira
