#pragma once

#include "shell/ui/OverlayDialog.h"

#include <QString>

namespace kavira {

class LottieView;

// A short confirmation animation over the whole window: a modal layer the user cannot dismiss
// (no click beside it, no Escape) that plays one Lottie file once, 100 × 100 in the middle, and
// closes itself after the given time.
class AnimationOverlay : public OverlayDialog
{
    Q_OBJECT

public:
    static constexpr int kSide = 100;

    // lottieRelativePath: "resource/lottie/a_done.json". A file that does not load shows the empty
    // layer for the same time.
    static AnimationOverlay* play(QWidget* host, const QString& lottieRelativePath, double seconds);

    LottieView* animation() const { return m_animation; }
    int durationMs() const { return m_durationMs; }
    // The file as asked for ("resource/lottie/a_done.json").
    QString lottiePath() const { return m_lottiePath; }

private:
    AnimationOverlay(QWidget* host, const QString& filePath, int durationMs);

    LottieView* m_animation = nullptr;
    int m_durationMs = 0;
    QString m_lottiePath;
};

} // namespace kavira
