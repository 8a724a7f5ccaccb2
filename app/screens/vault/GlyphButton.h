#pragma once

#include <QToolButton>

namespace kavira {

// A flat button that shows one icon-font glyph. Its tooltip is also its accessible name, since a
// screen reader has no text to read on it.
class GlyphButton : public QToolButton
{
    Q_OBJECT

public:
    static constexpr QRgb kBlue = 0xFF2196F3;

    GlyphButton(char16_t glyph, const QString& tooltip, QWidget* parent = nullptr, int pixelSize = 20,
                QRgb colour = kBlue);
    void setGlyph(char16_t glyph, const QString& tooltip);

private:
    int m_pixelSize;
    QRgb m_colour;
};

} // namespace kavira
