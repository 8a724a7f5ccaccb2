/*
 * Turns picture files into pixmaps at device resolution, from decoded images cached for the life
 * of the program. Both public methods fetch the image through sourceImage(), scale it and set the
 * pixel ratio on the result.
 */
#include "shell/ui/Pictures.h"

#include "shell/ResourceFiles.h"

#include <QHash>
#include <QPainter>

namespace kavira {

namespace {
const QImage& sourceImage(const QString& relativePath)
{
    // Decoded once; tiles draw the same few pictures thousands of times.
    static QHash<QString, QImage> cache;
    auto it = cache.find(relativePath);
    if (it == cache.end()) {
        // A file that fails to load is stored as a null image and not tried again.
        it = cache.insert(relativePath, QImage(ResourceFiles::path(relativePath)));
    }
    return *it;
}
} // namespace

QPixmap Pictures::load(const QString& relativePath, int width, qreal devicePixelRatio)
{
    const QImage& image = sourceImage(relativePath);
    if (image.isNull() || width <= 0) {
        return {};
    }
    // Width 20 at ratio 1.5 gives 30 pixels, which still lay out as 20.
    QPixmap pixmap =
        QPixmap::fromImage(image.scaledToWidth(qRound(width * devicePixelRatio), Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QPixmap Pictures::tinted(const QString& relativePath, int size, const QColor& colour, qreal devicePixelRatio)
{
    const QImage& image = sourceImage(relativePath);
    const int pixels = qRound(size * devicePixelRatio);
    QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    if (!image.isNull()) {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, pixels, pixels), image);
        // SourceIn limits the fill to the alpha already drawn, so it must be set after
        // drawImage(). A missing file leaves a transparent square, not a null pixmap.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), colour);
    }
    QPixmap pixmap = QPixmap::fromImage(result);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace kavira
