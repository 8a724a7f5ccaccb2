/*
 * Turns icon font code points into fonts, pixmaps and icons. icon() builds on pixmap(), which
 * takes its font from font(), and that loads the font file on first use. The family name found is
 * shared by all calls.
 */
#include "shell/ui/Glyphs.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>

namespace kavira {

namespace {
QString& loadedFamily()
{
    static QString family;
    return family;
}
} // namespace

QString Glyphs::fontFilePath()
{
    return QStringLiteral(
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
}

bool Glyphs::loadFont()
{
    // The name stays empty until a load succeeds, so a failed load is tried again at the next
    // call.
    if (!loadedFamily().isEmpty()) {
        return true;
    }
    const int id = QFontDatabase::addApplicationFont(fontFilePath());
    if (id < 0) {
        return false;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        return false;
    }
    loadedFamily() = families.first();
    return true;
}

QFont Glyphs::font(int pixelSize)
{
    loadFont();
    QFont font(loadedFamily().isEmpty() ? QStringLiteral("Material Icons") : loadedFamily());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap Glyphs::pixmap(char16_t glyph, const QColor& colour, int pixelSize, qreal devicePixelRatio)
{
    // Drawn in device pixels: size 24 at ratio 2.0 gives a 48 x 48 pixmap that shows as 24 x 24.
    const int pixels = qRound(pixelSize * devicePixelRatio);
    QPixmap result(pixels, pixels);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(colour);
    painter.setFont(font(pixels));
    painter.drawText(QRect(0, 0, pixels, pixels), Qt::AlignCenter, text(glyph));
    painter.end();
    // Set after painting, since a ratio set earlier would make the painter scale the already
    // scaled rectangle and font again.
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon Glyphs::icon(char16_t glyph, const QColor& colour, int pixelSize)
{
    QIcon icon;
    icon.addPixmap(pixmap(glyph, colour, pixelSize));
    return icon;
}

} // namespace kavira
