#include "shell/ui/OverlayDialog.h"

#include "shell/ui/ButtonKeys.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/Theme.h"
#include "shell/ui/ToastLayer.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace kavira {

namespace {

// Opening order of the dialogs: the newest open one of a window holds the keyboard.
quint64 nextOpening()
{
    static quint64 counter = 0;
    return ++counter;
}

bool isInputField(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QComboBox*>(widget);
}

bool takesTabFocus(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isVisible() &&
           widget->isEnabled() && !widget->focusProxy();
}

} // namespace

OverlayDialog::OverlayDialog(QWidget* host, bool dismissible)
    : QWidget(host->window()), m_dismissible(dismissible)
{
    setObjectName(QStringLiteral("overlayDialog"));
    setAttribute(Qt::WA_StyledBackground, false);
    setFocusPolicy(Qt::StrongFocus);
    parentWidget()->installEventFilter(this);
    setGeometry(parentWidget()->rect());
    ButtonKeys::install();
    connect(qApp, &QApplication::focusChanged, this, &OverlayDialog::keepFocusInside);

    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("dialogCard"));
    const auto paintCard = [this] {
        m_card->setStyleSheet(QStringLiteral("QFrame#dialogCard { background: %1; border-radius: 10px; }")
                                  .arg(Theme::instance().colors().surfaceContainer.name()));
    };
    paintCard();
    connect(&Theme::instance(), &Theme::changed, this, paintCard);
    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 110));
    m_card->setGraphicsEffect(shadow);
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(24, 18, 24, 20);
    m_cardLayout->setSpacing(12);

    auto* centring = new QVBoxLayout(this);
    centring->addStretch(1);
    centring->addWidget(m_card, 0, Qt::AlignHCenter);
    centring->addStretch(1);
    hide();
}

void OverlayDialog::open()
{
    if (QWidget* before = QApplication::focusWidget(); before && before != this && !isAncestorOf(before)) {
        m_returnFocus = before;
    }
    setGeometry(parentWidget()->rect());
    setProperty("kaviraOpening", nextOpening());
    show();
    raise();
    // Toasts float above every page and every dialog.
    if (ToastLayer* toasts = Feedback::toastLayer(); toasts && toasts->parentWidget() == parentWidget()) {
        toasts->raise();
    }
    initialFocusTarget()->setFocus(Qt::OtherFocusReason);
}

void OverlayDialog::setMainButton(QAbstractButton* button)
{
    if (m_mainButton) {
        m_mainButton->removeEventFilter(this);
    }
    m_mainButton = button;
    if (button) {
        button->installEventFilter(this); // it may be enabled later
    }
}

QWidget* OverlayDialog::initialFocusTarget() const
{
    if (m_initialFocus && m_initialFocus->isVisible() && m_initialFocus->isEnabled()) {
        return m_initialFocus;
    }
    const QList<QWidget*> cycle = focusCycle();
    for (QWidget* widget : cycle) {
        if (isInputField(widget)) {
            return widget;
        }
    }
    if (m_mainButton && m_mainButton->isVisible() && m_mainButton->isEnabled()) {
        return m_mainButton;
    }
    // Nothing to type into and no main button to press yet (a dialog still reading its record):
    // the dialog itself holds the focus, so Enter reaches it once its main button is enabled.
    return const_cast<OverlayDialog*>(this);
}

QList<QWidget*> OverlayDialog::focusCycle() const
{
    QList<QWidget*> cycle;
    // The focus chain holds the card's widgets in the order they were made (or setTabOrder).
    for (QWidget* widget = m_card->nextInFocusChain(); widget && widget != m_card;
         widget = widget->nextInFocusChain()) {
        if (!m_card->isAncestorOf(widget)) {
            break;
        }
        if (takesTabFocus(widget)) {
            cycle << widget;
        }
    }
    return cycle;
}

bool OverlayDialog::holdsKeyboard() const
{
    if (m_closing || !isVisible()) {
        return false;
    }
    const quint64 mine = property("kaviraOpening").toULongLong();
    for (const OverlayDialog* other : openDialogs(parentWidget())) {
        if (other != this && other->isVisible() && other->property("kaviraOpening").toULongLong() > mine) {
            return false;
        }
    }
    return true;
}

bool OverlayDialog::focusNextPrevChild(bool next)
{
    const QList<QWidget*> cycle = focusCycle();
    if (cycle.isEmpty()) {
        setFocus(Qt::TabFocusReason);
        return true;
    }
    const qsizetype at = cycle.indexOf(QApplication::focusWidget());
    qsizetype target = 0;
    if (at < 0) {
        target = next ? 0 : cycle.size() - 1;
    } else {
        target = (at + (next ? 1 : cycle.size() - 1)) % cycle.size();
    }
    cycle[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void OverlayDialog::keepFocusInside(QWidget* old, QWidget* now)
{
    if (!now || now == this || isAncestorOf(now) || now->window() != window() || !holdsKeyboard()) {
        return;
    }
    // Something behind the dialog took the focus: it goes back to where it was inside the dialog.
    QWidget* back =
        old && (old == this || isAncestorOf(old)) && old->isVisible() ? old : initialFocusTarget();
    back->setFocus(Qt::OtherFocusReason);
}

void OverlayDialog::done(int result)
{
    if (m_closing) {
        return;
    }
    m_closing = true;
    hide();
    // Back to the control that had the focus before, unless it has gone meanwhile.
    if (m_returnFocus && m_returnFocus->isVisible() && m_returnFocus->isEnabled()) {
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT finished(result);
    if (result == Accepted) {
        Q_EMIT accepted();
    } else {
        Q_EMIT rejected();
    }
    deleteLater();
}

QList<OverlayDialog*> OverlayDialog::openDialogs(QWidget* window)
{
    QList<OverlayDialog*> result;
    if (!window) {
        return result;
    }
    for (OverlayDialog* dialog : window->findChildren<OverlayDialog*>(Qt::FindDirectChildrenOnly)) {
        if (!dialog->isClosing()) {
            result << dialog;
        }
    }
    return result;
}

bool OverlayDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    // The main button became usable while the dialog itself held the focus (its record was still
    // being read): the focus moves on to it, as if it had been usable at open.
    if (watched == m_mainButton && event->type() == QEvent::EnabledChange && m_mainButton->isEnabled() &&
        hasFocus()) {
        m_mainButton->setFocus(Qt::OtherFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayDialog::mousePressEvent(QMouseEvent* event)
{
    if (!m_card->geometry().contains(event->position().toPoint()) && m_dismissible) {
        reject();
        return;
    }
    event->accept();
}

void OverlayDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (m_dismissible) {
            reject();
        }
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Keys that the focused control left alone (Enter in a text field) end here: the main
        // button. Enter on a focused button presses that button (ButtonKeys does it before the
        // key gets here), never the main button in its place.
        if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            button && isAncestorOf(button)) {
            button->click();
        } else if (m_mainButton && m_mainButton->isVisible() && m_mainButton->isEnabled()) {
            m_mainButton->click();
        }
        event->accept();
        return;
    default:
        break;
    }
    // Other keys stop here too: nothing behind the dialog is meant to hear them.
    QWidget::keyPressEvent(event);
    event->accept();
}

QHBoxLayout* OverlayDialog::addTitleRow(const QPixmap& symbol, const QString& title, QLabel** titleLabel)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* symbolLabel = new QLabel(m_card);
    symbolLabel->setPixmap(symbol);
    symbolLabel->setAccessibleName(title);
    row->addWidget(symbolLabel, 0, Qt::AlignTop);
    auto* label = new QLabel(title, m_card);
    label->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    m_cardLayout->addLayout(row);
    if (titleLabel) {
        *titleLabel = label;
    }
    return row;
}

void OverlayDialog::fitWrappedLabel(QLabel* label) const
{
    const QMargins margins = m_cardLayout->contentsMargins();
    label->ensurePolished();
    label->setMinimumHeight(label->heightForWidth(m_card->width() - margins.left() - margins.right()));
}

void OverlayDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 96));
}

} // namespace kavira
