#pragma once

#include "shell/ui/OverlayDialog.h"

#include <QString>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kavira {

// The frame of the folder and delete dialogs: a title line with a close button at its right end,
// the dialog's own content, and two buttons side by side. The first button runs confirm() and is
// the main button (Enter in a field presses it); the second button, the close button, Escape and a
// click beside the card close with Cancel (Rejected). Confirming dialogs close themselves with OK
// (Accepted).
class DialogFrame : public OverlayDialog
{
    Q_OBJECT

public:
    struct ButtonSpec
    {
        QString text;
        char16_t glyph = 0;
    };

    DialogFrame(QWidget* host, const QString& title, ButtonSpec first, ButtonSpec second);

    // Where a dialog lays out its content, between the title line and the buttons.
    QVBoxLayout* contentLayout() const { return m_contentLayout; }

    QLabel* titleLabel() const { return m_title; }
    QToolButton* closeButton() const { return m_closeButton; }
    QPushButton* firstButton() const { return m_firstButton; }
    QPushButton* secondButton() const { return m_secondButton; }

protected:
    // The first button was pressed.
    virtual void confirm() = 0;
    // The body of the delete dialogs, laid out into content: the question in 16 px, 20 px of space,
    // and a centred row of the record's badge and " " + name + "   " in 18 px.
    void showDeleteQuestion(QWidget* content, const QString& question, QWidget* badge, const QString& name);

private:
    void applyTheme();

    QLabel* m_title = nullptr;
    QToolButton* m_closeButton = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QPushButton* m_firstButton = nullptr;
    QPushButton* m_secondButton = nullptr;
    char16_t m_firstGlyph = 0;
    char16_t m_secondGlyph = 0;
};

} // namespace kavira
