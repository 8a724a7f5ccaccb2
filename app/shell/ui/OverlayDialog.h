#pragma once

#include <QFrame>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace kavira {

// A modal dialog drawn inside the window: a dim layer covers every page (so nothing below can be
// clicked) and holds a card with rounded corners in its middle. A dismissible dialog closes with
// Rejected when the dim layer beside the card is clicked or Escape is pressed; others close only
// through their own buttons. The dialog deletes itself when it closes.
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

    // Shows the dialog above everything and gives it the focus.
    void open();
    // Closes with a result: emits finished(result) and deletes the dialog later.
    void done(int result);
    void accept() { done(Accepted); }
    void reject() { done(Rejected); }
    bool isClosing() const { return m_closing; }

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

    // A title line added to the card: the symbol, then the title in 18 px bold, wrapping. Returns
    // the row so a dialog can add controls at its end; *titleLabel receives the title.
    QHBoxLayout* addTitleRow(const QPixmap& symbol, const QString& title, QLabel** titleLabel = nullptr);
    // Gives a word-wrapped label the height its text needs at the card's inner width: the centred
    // card does not ask its texts for their height at a width by itself. Call after the card's
    // width is fixed.
    void fitWrappedLabel(QLabel* label) const;

private:
    QFrame* m_card = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    bool m_dismissible = false;
    bool m_closing = false;
};

} // namespace kavira
