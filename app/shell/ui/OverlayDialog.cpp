#include "shell/ui/OverlayDialog.h"

#include "shell/ui/Feedback.h"
#include "shell/ui/Theme.h"
#include "shell/ui/ToastLayer.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kavira {

OverlayDialog::OverlayDialog(QWidget* host, bool dismissible)
    : QWidget(host->window()), m_dismissible(dismissible)
{
    setObjectName(QStringLiteral("overlayDialog"));
    setAttribute(Qt::WA_StyledBackground, false);
    setFocusPolicy(Qt::StrongFocus);
    parentWidget()->installEventFilter(this);
    setGeometry(parentWidget()->rect());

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
    setGeometry(parentWidget()->rect());
    show();
    raise();
    // Toasts float above every page and every dialog.
    if (ToastLayer* toasts = Feedback::toastLayer(); toasts && toasts->parentWidget() == parentWidget()) {
        toasts->raise();
    }
    setFocus(Qt::OtherFocusReason);
    // The first input field of the card gets the focus when there is one.
    if (QWidget* first = m_card->nextInFocusChain(); first && m_card->isAncestorOf(first)) {
        first->setFocus(Qt::OtherFocusReason);
    }
}

void OverlayDialog::done(int result)
{
    if (m_closing) {
        return;
    }
    m_closing = true;
    hide();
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
    if (event->key() == Qt::Key_Escape) {
        if (m_dismissible) {
            reject();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QHBoxLayout* OverlayDialog::addTitleRow(const QPixmap& symbol, const QString& title, QLabel** titleLabel)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* symbolLabel = new QLabel(m_card);
    symbolLabel->setPixmap(symbol);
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
