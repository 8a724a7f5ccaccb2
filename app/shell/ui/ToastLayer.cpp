/*
 * Shows one message at a time over its parent, on a child widget that covers the parent and lets
 * mouse events through. The four toast methods lead to show(), which drops the old toast, builds
 * and places the new one and plays its entrance. Error and success toasts leave through the
 * display timer and startExit(); a progress toast gets no timer and stays until it is replaced or
 * removed. m_kind decides the place and the exit, and m_leaving marks a toast on its way out.
 */
#include "shell/ui/ToastLayer.h"

#include "shell/LocaleKeys.h"
#include "shell/ResourceFiles.h"
#include "shell/TextTable.h"
#include "shell/ui/LottieView.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace kavira {

namespace {
constexpr int kSymbolSize = 30;
constexpr int kSideMargin = 50;
constexpr int kBottomGap = 20;
constexpr int kCornerGap = 5;
} // namespace

ToastLayer::ToastLayer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(parent->rect());
    // The filter keeps the layer as large as the parent and above its siblings. parent must not be
    // null, as it is used here without a test.
    parent->installEventFilter(this);
    m_displayTimer.setSingleShot(true);
    connect(&m_displayTimer, &QTimer::timeout, this, &ToastLayer::startExit);
    raise();
}

void ToastLayer::errorToast(const QString& message)
{
    show(Kind::Error, message, true);
}

void ToastLayer::successToast(const QString& message)
{
    show(Kind::Success, message, true);
}

void ToastLayer::progressToast(const QString& message)
{
    show(Kind::Progress, message, true);
}

void ToastLayer::progressToastWithoutEntrance(const QString& message)
{
    show(Kind::Progress, message, false);
}

QString ToastLayer::visibleMessage() const
{
    return m_messageLabel ? m_messageLabel->text() : QString();
}

bool ToastLayer::eventFilter(QObject* watched, QEvent* event)
{
    // A new child would be stacked above the layer, hence raise() on ChildAdded too. The event is
    // not consumed and still reaches the parent.
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        setGeometry(parentWidget()->rect());
        raise();
        placeToast();
    }
    return QWidget::eventFilter(watched, event);
}

void ToastLayer::show(Kind kind, const QString& message, bool entrance)
{
    // Messages are not queued: the old toast goes at once, without its exit. m_kind and m_leaving
    // must be set before placeToast(), which depends on both.
    removeNow();
    m_kind = kind;
    m_leaving = false;
    raise();

    auto* toast = new QFrame(this);
    toast->setObjectName(QStringLiteral("toast"));
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    // 0x9F is written as 159 of 255, an opacity of about 62%.
    toast->setStyleSheet(QStringLiteral("QFrame#toast { background: rgba(0, 0, 0, %1); border-radius: 10px; }"
                                        "QLabel { color: white; font-size: 16px; background: transparent; }")
                             .arg(0x9F));
    auto* row = new QHBoxLayout(toast);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    if (kind == Kind::Progress) {
        auto* spinner = new LottieView(ResourceFiles::path(QStringLiteral("resource/lottie/a_loading.json")),
                                       QSize(kSymbolSize, kSymbolSize), true, toast);
        spinner->play();
        spinner->setAccessibleName(translate(LocaleKey::SyncBusy));
        row->addWidget(spinner, 0, Qt::AlignVCenter);
    } else {
        auto* symbol = new QLabel(toast);
        const QString picture = kind == Kind::Error ? QStringLiteral("resource/images/ic_fail.png")
                                                    : QStringLiteral("resource/images/ic_success.png");
        QPixmap pixmap(ResourceFiles::path(picture));
        const qreal ratio = devicePixelRatioF();
        if (!pixmap.isNull()) {
            pixmap = pixmap.scaled(QSize(kSymbolSize, kSymbolSize) * ratio, Qt::KeepAspectRatio,
                                   Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(ratio);
        }
        symbol->setPixmap(pixmap);
        // Fixed even when the picture is missing, since placeToast() counts kSymbolSize into the
        // width.
        symbol->setFixedSize(kSymbolSize, kSymbolSize);
        symbol->setAccessibleName(
            translate(kind == Kind::Error ? LocaleKey::ToastError : LocaleKey::ToastDone));
        row->addWidget(symbol, 0, Qt::AlignVCenter);
    }
    auto* label = new QLabel(message, toast);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label, 1);
    m_toast = toast;
    m_messageLabel = label;

    placeToast();
    const QPoint resting = toast->pos();
    // Needed without an entrance too, because startExit() fades this effect.
    auto* opacity = new QGraphicsOpacityEffect(toast);
    opacity->setOpacity(1.0);
    toast->setGraphicsEffect(opacity);
    toast->show();

    // Error toasts rise from the bottom edge, and progress toasts slide in from the right while
    // fading in. Success toasts appear in place, although successToast() passes true for entrance.
    if (entrance && kind != Kind::Success) {
        auto* group = new QParallelAnimationGroup(toast);
        auto* slide = new QPropertyAnimation(toast, "pos", group);
        slide->setDuration(m_timings.animationMs);
        slide->setEasingCurve(QEasingCurve::OutCubic);
        if (kind == Kind::Error) {
            slide->setStartValue(QPoint(resting.x(), height()));
        } else {
            slide->setStartValue(QPoint(width(), resting.y()));
            auto* fade = new QPropertyAnimation(opacity, "opacity", group);
            fade->setDuration(m_timings.animationMs);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
        }
        slide->setEndValue(resting);
        group->start(QAbstractAnimation::DeleteWhenStopped);
    }
    if (kind != Kind::Progress) {
        m_displayTimer.start(m_timings.displayMs);
    } else {
        m_displayTimer.stop();
    }
}

void ToastLayer::removeNow()
{
    m_displayTimer.stop();
    if (m_toast) {
        // deleteLater() waits for the event loop, so the toast is hidden first. Its labels, effect
        // and animations are its children and go with it.
        m_toast->hide();
        m_toast->deleteLater();
    }
    m_toast = nullptr;
    m_messageLabel = nullptr;
}

void ToastLayer::startExit()
{
    if (!m_toast || m_leaving) {
        return;
    }
    m_leaving = true;
    // Kept for the finished handler: if another toast has taken its place by then, the pointers
    // differ and the new one stays.
    QFrame* toast = m_toast;
    auto* group = new QParallelAnimationGroup(toast);
    if (auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect())) {
        auto* fade = new QPropertyAnimation(opacity, "opacity", group);
        fade->setDuration(m_timings.animationMs);
        fade->setStartValue(opacity->opacity());
        fade->setEndValue(0.0);
    }
    // Error toasts fade where they stand; the others also slide out past the right edge.
    if (m_kind != Kind::Error) {
        auto* slide = new QPropertyAnimation(toast, "pos", group);
        slide->setDuration(m_timings.animationMs);
        slide->setEasingCurve(QEasingCurve::InCubic);
        slide->setStartValue(toast->pos());
        slide->setEndValue(QPoint(width(), toast->pos().y()));
    }
    connect(group, &QAbstractAnimation::finished, this, [this, toast] {
        if (m_toast == toast) {
            removeNow();
        }
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

QPoint ToastLayer::restingPosition(QWidget* toast) const
{
    // In an 800 by 600 layer, a 300 by 50 toast rests at (250, 530) as an error and at (495, 5)
    // otherwise.
    if (m_kind == Kind::Error) {
        return {(width() - toast->width()) / 2, height() - kBottomGap - toast->height()};
    }
    return {width() - kCornerGap - toast->width(), kCornerGap};
}

void ToastLayer::placeToast()
{
    // Once m_leaving is set, the exit animation alone moves the toast.
    if (!m_toast || m_leaving) {
        return;
    }
    // 50 px of margin left and right bound the width; a message that fits stays on one line, a
    // longer one wraps (a word-wrapped label alone would ask for a narrow box).
    const int maxWidth = std::max(120, width() - 2 * kSideMargin);
    m_toast->ensurePolished();
    if (m_messageLabel) {
        m_messageLabel->ensurePolished(); // the style sheet's 16 px font, before measuring
    }
    const QMargins margins = m_toast->layout()->contentsMargins();
    // With margins and spacing of 10 and the 30 px symbol, chrome is 60. In an 800 px layer
    // maxWidth is 700: a 200 px text gives a 262 px toast, while a 900 px text is capped at 700
    // and wraps within 640. In a layer narrower than 220 px the floor of 120 applies.
    const int chrome = margins.left() + margins.right() + kSymbolSize + m_toast->layout()->spacing();
    const int textWidth =
        m_messageLabel ? m_messageLabel->fontMetrics().horizontalAdvance(m_messageLabel->text()) + 2 : 0;
    const int toastWidth = std::min(maxWidth, chrome + textWidth);
    const int labelHeight = m_messageLabel ? m_messageLabel->heightForWidth(toastWidth - chrome) : 0;
    const int toastHeight = margins.top() + margins.bottom() + std::max(kSymbolSize, labelHeight);
    m_toast->setFixedSize(toastWidth, toastHeight);
    // Comes after setFixedSize(), because restingPosition() computes from the toast's size.
    m_toast->move(restingPosition(m_toast));
}

} // namespace kavira
