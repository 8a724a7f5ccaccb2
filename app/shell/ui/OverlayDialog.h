#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace kavira {

// A modal dialog drawn inside the window: a dim layer covers every page (so nothing below can be
// clicked) and holds a card with rounded corners in its middle. A dismissible dialog closes with
// Rejected when the dim layer beside the card is clicked or Escape is pressed; others close only
// through their own buttons. The dialog deletes itself when it closes.
//
// It also holds the keyboard, since the page behind it lives in the same window: while it is the
// newest open dialog of its window, Tab and Shift+Tab cycle through its own controls, focus that
// lands behind it (a page that focuses a field of its own) is brought back, and the page's
// shortcuts, bound to the page, stay silent. It opens with its first input field focused (else its
// main button, else itself), Enter in a field presses the main button, and when it closes the focus
// goes back to the control that had it before.
class OverlayDialog : public QWidget
{
    Q_OBJECT

public:
    enum Result
    {
        Rejected = 0,
        Accepted = 1
    };

    // host: any widget of the window; the dialog covers host->window().
    OverlayDialog(QWidget* host, bool dismissible);

    // The card that holds the dialog's content; lay out into cardLayout().
    QFrame* card() const { return m_card; }
    QVBoxLayout* cardLayout() const { return m_cardLayout; }
    bool isDismissible() const { return m_dismissible; }

    // The button that Enter presses when the focus is not on another button.
    void setMainButton(QAbstractButton* button);
    QAbstractButton* mainButton() const { return m_mainButton; }
    // The control that gets the focus at open instead of the first field or the main button.
    void setInitialFocus(QWidget* widget) { m_initialFocus = widget; }

    // Shows the dialog above everything and gives it the focus.
    void open();
    // Closes with a result: emits finished(result) and deletes the dialog later.
    void done(int result);
    void accept() { done(Accepted); }
    void reject() { done(Rejected); }
    bool isClosing() const { return m_closing; }
    // Whether this is the newest open dialog of its window (the one that holds the keyboard).
    bool holdsKeyboard() const;
    // The controls that Tab visits, in the order it visits them.
    QList<QWidget*> focusCycle() const;

    // The open overlay dialogs of a window, newest last (tests, and the window's back action).
    static QList<OverlayDialog*> openDialogs(QWidget* window);

Q_SIGNALS:
    void finished(int result);
    void accepted();
    void rejected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

    // A title line added to the card: the symbol, then the title in 18 px bold, wrapping. Returns
    // the row so a dialog can add controls at its end; *titleLabel receives the title.
    QHBoxLayout* addTitleRow(const QPixmap& symbol, const QString& title, QLabel** titleLabel = nullptr);
    // Gives a word-wrapped label the height its text needs at the card's inner width: the centred
    // card does not ask its texts for their height at a width by itself. Call after the card's
    // width is fixed.
    void fitWrappedLabel(QLabel* label) const;

private:
    QWidget* initialFocusTarget() const;
    void keepFocusInside(QWidget* old, QWidget* now);

    QFrame* m_card = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    bool m_dismissible = false;
    bool m_closing = false;
    QPointer<QAbstractButton> m_mainButton;
    QPointer<QWidget> m_initialFocus;
    QPointer<QWidget> m_returnFocus;
};

} // namespace kavira
