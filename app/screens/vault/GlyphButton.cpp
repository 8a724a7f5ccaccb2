/*
 * Paints an icon-font glyph into the button's icon, in a size and colour kept from construction,
 * so that setGlyph can later swap the picture and its text together.
 */
#include "screens/vault/GlyphButton.h"

#include "shell/ui/Glyphs.h"

namespace kavira {

GlyphButton::GlyphButton(char16_t glyph, const QString& tooltip, QWidget* parent, int pixelSize, QRgb colour)
    : QToolButton(parent), m_pixelSize(pixelSize), m_colour(colour)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(pixelSize, pixelSize));
    setGlyph(glyph, tooltip);
}

void GlyphButton::setGlyph(char16_t glyph, const QString& tooltip)
{
    setIcon(Glyphs::icon(glyph, QColor::fromRgba(m_colour), m_pixelSize));
    setToolTip(tooltip);
    setAccessibleName(tooltip);
}

} // namespace kavira
