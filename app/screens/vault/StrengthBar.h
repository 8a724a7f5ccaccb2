#pragma once

#include <QColor>
#include <QWidget>

namespace kavira {

// A password's strength: a grey track 202 x 8 with a bar 200 x strength inside it, red below 0.3,
// green from 0.7, yellow in between.
class StrengthBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTrackWidth = 202;
    static constexpr int kHeight = 8;
    static constexpr int kBarWidth = 200;

    explicit StrengthBar(QWidget* parent = nullptr);

    static QColor colourFor(double strength);
    // The bar's width in pixels for a strength.
    static int barWidthFor(double strength);

    void setStrength(double strength);
    double strength() const { return m_strength; }
    QColor colour() const { return colourFor(m_strength); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_strength = 0.0;
};

} // namespace kavira
