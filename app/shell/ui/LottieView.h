#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace rlottie {
class Animation;
}

namespace kavira {

// Plays a Lottie animation file with rlottie, drawn into an image at the widget's size.
class LottieView : public QWidget
{
    Q_OBJECT

public:
    // filePath: an absolute path (see ResourceFiles). A file that does not load draws nothing.
    LottieView(const QString& filePath, QSize size, bool loop, QWidget* parent = nullptr);
    ~LottieView() override;

    bool isLoaded() const { return m_animation != nullptr; }
    // Starts from the first frame.
    void play();
    void stop();
    bool isPlaying() const { return m_timer.isActive(); }
    int frameCount() const { return m_frameCount; }
    int currentFrame() const { return m_frame; }

Q_SIGNALS:
    // A non-looping animation reached its last frame.
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void renderFrame();
    void advance();

    std::unique_ptr<rlottie::Animation> m_animation;
    QImage m_image;
    QTimer m_timer;
    bool m_loop = false;
    int m_frameCount = 0;
    int m_frame = 0;
};

} // namespace kavira
