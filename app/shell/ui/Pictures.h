#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace kavira {

// Pictures delivered with the application, scaled for the screen's pixel ratio.
class Pictures
{
public:
    // What the slogan picture says, for screen readers (the picture is drawn in English).
    static inline const QString kSloganText = QStringLiteral("your secrets, locked and in sync");

    // relativePath: "resource/images/img_empty.png"; width in logical pixels (height follows the
    // picture's proportions). A missing file gives a null pixmap.
    static QPixmap load(const QString& relativePath, int width, qreal devicePixelRatio = 1.0);
    // A square picture of size × size whose opaque parts are painted in colour, keeping the shape.
    static QPixmap tinted(const QString& relativePath, int size, const QColor& colour,
                          qreal devicePixelRatio = 1.0);
};

} // namespace kavira
