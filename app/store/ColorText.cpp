/*
 * Converts colours between hexadecimal text and a 32-bit number; a colour survives parse() and
 * toHex(), its alpha does not.
 */
#include "store/ColorText.h"

namespace kavira {

quint32 ColorText::parse(const QString& text)
{
    QStringView digits(text);
    if (digits.startsWith(QLatin1Char('#'))) {
        digits = digits.mid(1);
    }
    if (digits.size() != 6 && digits.size() != 8) {
        return 0;
    }
    quint32 value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        int digit = 0;
        if (u >= u'0' && u <= u'9') {
            digit = u - u'0';
        } else if (u >= u'a' && u <= u'f') {
            digit = u - u'a' + 10;
        } else if (u >= u'A' && u <= u'F') {
            digit = u - u'A' + 10;
        } else {
            return 0;
        }
        // With eight digits the first two end up in the top byte, which the mask below replaces:
        // "801E88E5" gives 0xFF1E88E5.
        value = (value << 4) | static_cast<quint32>(digit);
    }
    return 0xFF000000u | (value & 0x00FFFFFFu);
}

QString ColorText::toHex(quint32 argb)
{
    return QStringLiteral("%1").arg(argb & 0x00FFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

} // namespace kavira
