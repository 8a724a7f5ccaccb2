#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace kavira {

// How the vault screens turn stored colour texts into colours and back, and how a typed icon
// character is reduced to one character.
class VaultColors
{
public:
    // Drawn where a folder or an entry has no colour.
    static constexpr QRgb NoColour = 0xFFF44336;

    // "#RRGGBB", "RRGGBB" or "AARRGGBB" (alpha ignored: always opaque); any other text is fully
    // transparent. None or empty gives NoColour.
    static QColor colourOf(const std::optional<QString>& text);
    // Six upper-case digits RRGGBB (alpha dropped).
    static QString textOf(const QColor& colour);
    // One character of what the user typed: under 2 UTF-16 units unchanged; a leading surrogate
    // pair stays whole; a pair starting at the second unit wins; otherwise the last unit.
    static QString reduceIcon(const QString& typed);
};

} // namespace kavira
