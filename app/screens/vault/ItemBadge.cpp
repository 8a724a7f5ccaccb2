/*
 * Draws the tinted entry picture with the icon character over it. The static paint does all the
 * drawing and uses no widget state, so the widget's own paintEvent and other painters get the same
 * badge. The widget only keeps the colour and character, and repaints when setItem or setPreview
 * replaces them.
 */
#include "screens/vault/ItemBadge.h"

#include "screens/vault/VaultColors.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Pictures.h"

#include <QPainter>

namespace kavira {

ItemBadge::ItemBadge(const std::optional<QString>& colour, const std::optional<QString>& icon, Size size,
                     QWidget* parent)
    : QWidget(parent), m_size(size)
{
    // The side is fixed here for good: 50 for Large, 28 for Small. Later changes of colour or icon
    // never alter the layout.
    setFixedSize(sideFor(size), sideFor(size));
    setItem(colour, icon);
}

// Takes the values as an entry stores them: the colour text is resolved by VaultColors, and a
// missing icon becomes an empty one.
void ItemBadge::setItem(const std::optional<QString>& colour, const std::optional<QString>& icon)
{
    m_colour = VaultColors::colourOf(colour);
    m_icon = icon.value_or(QString());
    // Without an icon only the translated word is left, and trimming takes off the space after it.
    setAccessibleName((translate(LocaleKey::Icon) + QLatin1Char(' ') + m_icon).trimmed());
    update();
}

// Takes a colour that is already resolved, for choices in an editor that are not stored yet.
void ItemBadge::setPreview(const QColor& colour, const QString& icon)
{
    m_colour = colour;
    m_icon = icon;
    setAccessibleName((translate(LocaleKey::Icon) + QLatin1Char(' ') + m_icon).trimmed());
    update();
}

void ItemBadge::paint(QPainter& painter, const QRect& square, const QColor& colour, const QString& icon,
                      Size size, qreal devicePixelRatio)
{
    // The caller's painter may go on to draw other things; the font, pen and render hint set here
    // must not leak into them.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(square, Pictures::tinted(QStringLiteral("resource/images/item.png"), square.width(),
                                                colour, devicePixelRatio));
    if (!icon.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(size == Size::Large ? 46 : 26);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The character is centred, then moved down a little: 2 pixels at font size 46 on the
        // large badge, 1 pixel at 26 on the small one.
        painter.drawText(square.translated(0, size == Size::Large ? 2 : 1), Qt::AlignCenter, icon);
    }
    painter.restore();
}

void ItemBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRect(0, 0, sideFor(m_size), sideFor(m_size)), m_colour, m_icon, m_size,
          devicePixelRatioF());
}

} // namespace kavira
