#pragma once

#include <QString>
#include <QtGlobal>

namespace kavira {

// Colours as the vault stores them: six upper-case hexadecimal digits RRGGBB. In memory a colour
// is a QRgb-style 0xAARRGGBB value (the core has no QtGui).
class ColorText
{
public:
    // Optional "#", then six digits RRGGBB or eight AARRGGBB whose alpha is ignored: always
    // opaque. Any other text (length, non-hexadecimal digit, sign, blank) is fully transparent 0.
    static quint32 parse(const QString& text);
    // RGB of argb as six upper-case digits, alpha dropped: 0xFF1E88E5 -> "1E88E5".
    static QString toHex(quint32 argb);
};

} // namespace kavira
