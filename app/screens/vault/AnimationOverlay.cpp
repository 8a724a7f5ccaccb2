/*
 * Shows a Lottie animation on a bare overlay for a set time. play() turns the seconds into
 * milliseconds, builds the overlay, opens it, starts the animation and arms the timer that accepts
 * the dialog.
 */
#include "screens/vault/AnimationOverlay.h"

#include "shell/LocaleKeys.h"
#include "shell/ResourceFiles.h"
#include "shell/TextTable.h"
#include "shell/ui/LottieView.h"

#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace kavira {

AnimationOverlay::AnimationOverlay(QWidget* host, const QString& filePath, int durationMs)
    : OverlayDialog(host, false), m_durationMs(durationMs)
{
    setObjectName(QStringLiteral("animationOverlay"));
    // No card look: the animation floats on the dim layer.
    card()->setGraphicsEffect(nullptr);
    card()->setStyleSheet(QStringLiteral("QFrame#dialogCard { background: transparent; }"));
    cardLayout()->setContentsMargins(0, 0, 0, 0);
    m_animation = new LottieView(filePath, QSize(kSide, kSide), false, card());
    m_animation->setAccessibleName(translate(LocaleKey::ToastDone));
    cardLayout()->addWidget(m_animation, 0, Qt::AlignCenter);
}

AnimationOverlay* AnimationOverlay::play(QWidget* host, const QString& lottieRelativePath, double seconds)
{
    // NaN, infinite, zero and negative times become 0, so the overlay closes as soon as the event
    // loop runs the timer; 1.5 gives 1500.
    const int durationMs =
        std::isfinite(seconds) && seconds > 0 ? static_cast<int>(std::lround(seconds * 1000)) : 0;
    auto* overlay = new AnimationOverlay(host, ResourceFiles::path(lottieRelativePath), durationMs);
    overlay->m_lottiePath = lottieRelativePath;
    overlay->open();
    overlay->m_animation->play();
    // With the overlay as the timer's context, destroying it early cancels the callback, which
    // would otherwise use a dangling pointer.
    QTimer::singleShot(durationMs, overlay, [overlay] { overlay->accept(); });
    return overlay;
}

} // namespace kavira
