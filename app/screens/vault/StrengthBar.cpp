/*
 * Paints a rounded track and over it a bar whose width and colour both follow from m_strength.
 * setStrength() limits the value to 0 to 1, updates the percentage for screen readers and asks for
 * a repaint.
 */
#include "screens/vault/StrengthBar.h"

#include "shell/TextTable.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kavira {

StrengthBar::StrengthBar(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kTrackWidth, kHeight);
    setAccessibleName(translate(QStringLiteral("password")));
}

QColor StrengthBar::colourFor(double strength)
{
    if (strength < 0.3) {
        return QColor::fromRgba(0xFFF44336);
    }
    if (strength >= 0.7) {
        return QColor::fromRgba(0xFF4CAF50);
    }
    return QColor::fromRgba(0xFFFFEB3B);
}

// Clamps for itself because it can be called with any value: 1.5 gives 200, and 0.474 gives 94.8,
// rounded to 95.
int StrengthBar::barWidthFor(double strength)
{
    return static_cast<int>(std::lround(kBarWidth * std::clamp(strength, 0.0, 1.0)));
}

void StrengthBar::setStrength(double strength)
{
    m_strength = std::clamp(strength, 0.0, 1.0);
    setAccessibleDescription(QString::number(std::lround(m_strength * 100)) + QLatin1Char('%'));
    update();
}

void StrengthBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x9E, 0x9E, 0x9E, 0x66));
    painter.drawRoundedRect(QRectF(0, 0, kTrackWidth, kHeight), 4, 4);
    const int width = barWidthFor(m_strength);
    // Strengths below 0.0025 round to no width, and only the track is drawn.
    if (width > 0) {
        painter.setBrush(colour());
        painter.drawRoundedRect(QRectF(1, 1, width, kHeight - 2), 3, 3);
    }
}

} // namespace kavira
