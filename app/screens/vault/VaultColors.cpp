/*
 * Adds a fallback colour for absent text to ColorText's conversions, and cuts typed text down to
 * one icon character.
 */
#include "screens/vault/VaultColors.h"

#include "store/ColorText.h"

namespace kavira {

QColor VaultColors::colourOf(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) {
        return QColor::fromRgba(NoColour);
    }
    return QColor::fromRgba(ColorText::parse(*text));
}

QString VaultColors::textOf(const QColor& colour)
{
    return ColorText::toHex(colour.rgba());
}

QString VaultColors::reduceIcon(const QString& typed)
{
    if (typed.size() < 2) {
        return typed;
    }
    if (typed.at(0).isSurrogate()) {
        return typed.left(2);
    }
    // A letter followed by an emoji is three units, of which the last two are kept; "ab" gives
    // "b".
    if (typed.at(1).isSurrogate()) {
        return typed.mid(1, 2);
    }
    return typed.right(1);
}

} // namespace kavira
