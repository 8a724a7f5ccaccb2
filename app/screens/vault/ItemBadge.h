#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace kavira {

// An entry's symbol: the entry picture in the entry's colour with its icon character on it.
class ItemBadge : public QWidget
{
    Q_OBJECT

public:
    enum class Size
    {
        Small,
        Large
    };

    ItemBadge(const std::optional<QString>& colour, const std::optional<QString>& icon, Size size,
              QWidget* parent = nullptr);

    void setItem(const std::optional<QString>& colour, const std::optional<QString>& icon);
    void setPreview(const QColor& colour, const QString& icon);

    static int sideFor(Size size) { return size == Size::Large ? 50 : 28; }
    QColor drawnColour() const { return m_colour; }
    QString drawnIcon() const { return m_icon; }

    // Draws a badge into any painter (the entry list paints thousands of rows without widgets).
    static void paint(QPainter& painter, const QRect& square, const QColor& colour, const QString& icon,
                      Size size, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
    QString m_icon;
    Size m_size;
};

} // namespace kavira
