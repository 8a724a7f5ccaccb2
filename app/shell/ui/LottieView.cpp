/*
 * Plays an animation by rendering one frame at a time into an image that paintEvent() copies to
 * the widget. The timer set up in the constructor drives advance(), which picks the next frame and
 * calls renderFrame(). If the file does not load, the animation stays null and the other methods
 * do nothing visible.
 */
#include "shell/ui/LottieView.h"

#include <QPainter>
#include <QWindow>

#include <rlottie.h>

namespace kavira {

LottieView::LottieView(const QString& filePath, QSize size, bool loop, QWidget* parent)
    : QWidget(parent), m_loop(loop)
{
    setFixedSize(size);
    setAttribute(Qt::WA_TranslucentBackground);
    m_animation = rlottie::Animation::loadFromFile(filePath.toStdString());
    if (m_animation) {
        m_frameCount = static_cast<int>(m_animation->totalFrame());
        const double rate = m_animation->frameRate() > 0 ? m_animation->frameRate() : 30.0;
        // Whole milliseconds, rounded down: 30 frames per second gives 33 ms, 60 gives 16 ms.
        m_timer.setInterval(static_cast<int>(1000.0 / rate));
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &LottieView::advance);
        renderFrame();
    }
}

// Defined here because the unique_ptr needs the complete rlottie::Animation type, which the header
// only declares.
LottieView::~LottieView() = default;

void LottieView::play()
{
    if (!m_animation || m_frameCount <= 0) {
        return;
    }
    m_frame = 0;
    renderFrame();
    m_timer.start();
}

void LottieView::stop()
{
    m_timer.stop();
}

void LottieView::advance()
{
    // With 60 frames the last index is 59; the tick after it wraps to 0 or, without looping, stops
    // with that frame still showing.
    if (m_frame + 1 >= m_frameCount) {
        if (!m_loop) {
            m_timer.stop();
            Q_EMIT finished();
            return;
        }
        m_frame = 0;
    } else {
        ++m_frame;
    }
    renderFrame();
}

void LottieView::renderFrame()
{
    if (!m_animation) {
        return;
    }
    // Render at device pixels so the animation stays sharp on high-DPI screens.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (m_image.size() != pixels) {
        m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(ratio);
    }
    m_image.fill(Qt::transparent);
    // The surface wraps the image's own memory, so rlottie writes straight into it, in the
    // premultiplied ARGB format chosen above.
    rlottie::Surface surface(reinterpret_cast<uint32_t*>(m_image.bits()),
                             static_cast<size_t>(m_image.width()), static_cast<size_t>(m_image.height()),
                             static_cast<size_t>(m_image.bytesPerLine()));
    m_animation->renderSync(static_cast<size_t>(m_frame), surface);
    update();
}

void LottieView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(rect(), m_image);
}

} // namespace kavira
