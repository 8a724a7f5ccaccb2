/*
 * Generates a light and a dark colour set from one seed and puts the chosen one on the whole
 * application. The same set feeds paletteFor() and styleSheetFor(), so the two agree. apply()
 * stores the colours, sets palette and sheet, then emits changed() for widgets that paint
 * themselves. followSystem() passes it the answer of systemPrefersDark(), read afresh on each
 * call; nothing here watches the system setting, so it has to be called again to notice a change.
 */
#include "shell/ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QProcess>
#include <QPropertyAnimation>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

namespace kavira {

namespace {

// A tone of the seed's hue: tone 0 is black, 100 white; chroma scales the seed's saturation.
QColor tone(double toneValue, double chroma = 1.0)
{
    // Hue and saturation come from the seed, and toneValue becomes the HSL lightness: tone(42) has
    // lightness 0.42. The seed's saturation is about 0.77, so neutral() with chroma 0.08 ends near
    // 0.06 and neutralVariant() with 0.16 near 0.12. The clamps keep both values in the 0 to 1
    // that fromHslF() accepts.
    const QColor seed = QColor::fromRgb(Theme::Seed);
    const double saturation = std::clamp(seed.hslSaturationF() * chroma, 0.0, 1.0);
    return QColor::fromHslF(seed.hslHueF(), saturation, std::clamp(toneValue / 100.0, 0.0, 1.0));
}

// The neutral family: the seed's hue with very little colour.
QColor neutral(double toneValue)
{
    return tone(toneValue, 0.08);
}
QColor neutralVariant(double toneValue)
{
    return tone(toneValue, 0.16);
}

} // namespace

Theme& Theme::instance()
{
    static Theme theme;
    return theme;
}

// Light colours are in place from the start, so colors() can be read before the first apply();
// m_applied stays false until then.
Theme::Theme() : m_colors(lightColors()) {}

ThemeColors Theme::lightColors()
{
    ThemeColors c;
    c.dark = false;
    // An "on" colour is drawn on its namesake, so the two need tones far apart: 42 with white
    // here, 78 with 18 in the dark set. Change one only with an eye on the other.
    c.primary = tone(42);
    c.onPrimary = QColor(Qt::white);
    c.primaryContainer = tone(92, 0.9);
    c.onPrimaryContainer = tone(15);
    c.surface = neutral(99);
    c.surfaceContainer = neutral(95);
    c.onSurface = neutral(10);
    c.onSurfaceVariant = neutralVariant(32);
    c.outline = neutralVariant(55);
    c.outlineVariant = neutralVariant(85);
    c.topBar = tone(42);
    c.onTopBar = QColor(Qt::white);
    c.error = QColor(0xFFBA1A1A);
    c.selection = tone(90, 0.8);
    c.focusRing = tone(20);
    return c;
}

ThemeColors Theme::darkColors()
{
    ThemeColors c;
    c.dark = true;
    c.primary = tone(78);
    c.onPrimary = tone(18);
    c.primaryContainer = tone(30, 0.8);
    c.onPrimaryContainer = tone(92);
    c.surface = neutral(8);
    c.surfaceContainer = neutral(13);
    c.onSurface = neutral(92);
    c.onSurfaceVariant = neutralVariant(78);
    c.outline = neutralVariant(55);
    c.outlineVariant = neutralVariant(28);
    c.topBar = tone(24, 0.8);
    c.onTopBar = QColor(Qt::white);
    c.error = QColor(0xFFFFB4AB);
    c.selection = tone(26, 0.6);
    c.focusRing = tone(90);
    return c;
}

QPalette Theme::paletteFor(const ThemeColors& c)
{
    QPalette p;
    // Active and Inactive get the same colours, so a window keeps its look when it loses the
    // focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, c.surface);
        p.setColor(group, QPalette::WindowText, c.onSurface);
        // Input fields stand out from the page: white on tone 99 in light, tone 12 on tone 8 in
        // dark. styleSheetFor() repeats this choice for %10, so change both together.
        p.setColor(group, QPalette::Base, c.dark ? neutral(12) : QColor(Qt::white));
        p.setColor(group, QPalette::AlternateBase, c.surfaceContainer);
        p.setColor(group, QPalette::Text, c.onSurface);
        p.setColor(group, QPalette::PlaceholderText, c.onSurfaceVariant);
        p.setColor(group, QPalette::Button, c.surfaceContainer);
        p.setColor(group, QPalette::ButtonText, c.onSurface);
        p.setColor(group, QPalette::BrightText, c.error);
        p.setColor(group, QPalette::Highlight, c.primary);
        p.setColor(group, QPalette::HighlightedText, c.onPrimary);
        p.setColor(group, QPalette::Link, c.primary);
        p.setColor(group, QPalette::LinkVisited, c.primary);
        // Tooltips swap the text and surface colours; the style sheet does the same with %1 and
        // %2.
        p.setColor(group, QPalette::ToolTipBase, c.onSurface);
        p.setColor(group, QPalette::ToolTipText, c.surface);
        p.setColor(group, QPalette::Light, c.outlineVariant);
        p.setColor(group, QPalette::Mid, c.outline);
        p.setColor(group, QPalette::Dark, c.outline);
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 120));
    }
    QColor disabledText = c.onSurface;
    disabledText.setAlphaF(0.38f);
    p.setColor(QPalette::Disabled, QPalette::Window, c.surface);
    p.setColor(QPalette::Disabled, QPalette::Base, c.surfaceContainer);
    p.setColor(QPalette::Disabled, QPalette::Button, c.surfaceContainer);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    return p;
}

// The placeholders are filled by two arg() calls: nine strings for %1 to %9, then six for %10 to
// %15. Values go to the lowest numbers still present, so dropping a number from the sheet shifts
// the values after it. The filled button has its own :disabled and :focus rules because a selector
// with an object name outranks a plain one. For a plain button, 1 px border and 7 px padding
// become 2 and 6 on focus, 8 px either way.
QString Theme::styleSheetFor(const ThemeColors& c)
{
    const auto hex = [](const QColor& colour) { return colour.name(QColor::HexArgb); };
    // Hover moves away from the page colour: lighter on dark, darker on light.
    QColor primaryHover = c.dark ? c.primary.lighter(110) : c.primary.darker(115);
    QColor softHover = c.primaryContainer;
    // Object names select the variants: "primaryButton" (filled), "textButton" (link-like),
    // "iconButton" (flat symbol), "topBarButton" (on the top bar). The control with the keyboard
    // focus wears a 2 px ring in the ring colour; its padding shrinks by as much, so nothing moves
    // (and no second, inner focus frame). A disabled button is greyed, the filled one too: a main
    // button that waits for something must not look pressable.
    return QStringLiteral(R"(
QToolTip { color: %1; background: %2; border: none; padding: 4px 8px; border-radius: 4px; }
QPushButton { background: %3; color: %4; border: 1px solid %5; border-radius: 18px;
              padding: 7px 20px; min-height: 22px; }
QPushButton:hover { background: %6; }
QPushButton#primaryButton { background: %7; color: %8; border: none; font-weight: 600; }
QPushButton#primaryButton:hover { background: %9; }
QPushButton:disabled { color: %15; }
QPushButton#primaryButton:disabled { background: %12; color: %15; }
QPushButton#textButton { background: transparent; color: %7; border: none; padding: 4px 8px; }
QPushButton#textButton:hover { text-decoration: underline; }
QToolButton { background: transparent; border: none; border-radius: 6px; padding: 2px; color: %4; }
QToolButton:hover { background: %6; }
QPushButton:focus { border: 2px solid %14; padding: 6px 19px; outline: none; }
QPushButton#primaryButton:focus { border: 2px solid %14; padding: 5px 18px; }
QPushButton#textButton:focus { border: 2px solid %14; border-radius: 6px; padding: 2px 6px; }
QToolButton:focus { border: 2px solid %14; padding: 0px; }
QCheckBox, QRadioButton { border: 2px solid transparent; border-radius: 6px; padding: 2px 4px; }
QCheckBox:focus, QRadioButton:focus { border: 2px solid %14; }
QLineEdit { background: %10; color: %4; border: 1px solid %5; border-radius: 8px;
            padding: 6px 10px; selection-background-color: %7; selection-color: %8; }
QLineEdit:focus { border: 2px solid %7; padding: 5px 9px; }
QLabel#fieldError { color: %11; }
QLabel#title { font-size: 22px; font-weight: 600; }
QMenu { background: %10; color: %4; border: 1px solid %12; border-radius: 8px; padding: 4px 0; }
QMenu::item { padding: 6px 16px; }
QMenu::item:selected { background: %6; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: %12; border-radius: 5px; min-height: 30px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
QDialog { background: %13; }
)")
        .arg(hex(c.surface), hex(c.onSurface), hex(c.surfaceContainer), hex(c.onSurface), hex(c.outline),
             hex(softHover), hex(c.primary), hex(c.onPrimary), hex(primaryHover))
        .arg(hex(c.dark ? neutral(12) : QColor(Qt::white)), hex(c.error), hex(c.outlineVariant),
             hex(c.surface), hex(c.focusRing), hex(c.onSurfaceVariant));
}

bool Theme::systemPrefersDark()
{
    // The first source that answers wins. After trimming and lower-casing, "dark" or "light" ends
    // the search here; another value, or none, falls through to the GTK checks.
    const QString forced = qEnvironmentVariable("KAVIRA_COLOR_SCHEME").trimmed().toLower();
    if (forced == QLatin1String("dark")) {
        return true;
    }
    if (forced == QLatin1String("light")) {
        return false;
    }
    // "Adwaita:dark" matches. A theme without the suffix does not settle for light; the settings
    // file is still asked.
    if (qEnvironmentVariable("GTK_THEME").endsWith(QLatin1String(":dark"), Qt::CaseInsensitive)) {
        return true;
    }
    const QString gtkSettings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                QStringLiteral("/gtk-3.0/settings.ini");
    if (QFile::exists(gtkSettings)) {
        QSettings settings(gtkSettings, QSettings::IniFormat);
        const QString value =
            settings.value(QStringLiteral("Settings/gtk-application-prefer-dark-theme")).toString();
        if (value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

void Theme::apply(bool dark, QWidget* window)
{
    // The constructor's light colours have not reached the application, so the first call must run
    // even when dark is false and matches them.
    if (m_applied && dark == m_colors.dark) {
        return;
    }
    // Cross-fade: a picture of the old look fades out above the window in the new look.
    QLabel* fading = nullptr;
    if (window && m_applied && window->isVisible()) {
        fading = new QLabel(window);
        // Taken before the palette and sheet change, or the picture would show the new look.
        fading->setPixmap(window->grab());
        fading->setGeometry(window->rect());
        fading->setAttribute(Qt::WA_TransparentForMouseEvents);
        fading->show();
        fading->raise();
    }
    // Stored before setPalette() and setStyleSheet(), since these send change events to widgets,
    // whose handlers may read colors().
    m_colors = dark ? darkColors() : lightColors();
    m_applied = true;
    if (qApp) {
        QApplication::setPalette(paletteFor(m_colors));
        qApp->setStyleSheet(styleSheetFor(m_colors));
    }
    if (fading) {
        auto* effect = new QGraphicsOpacityEffect(fading);
        fading->setGraphicsEffect(effect);
        auto* animation = new QPropertyAnimation(effect, "opacity", fading);
        animation->setDuration(200);
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
        // Effect and animation are children of the label and go with it. The signal comes from one
        // of those children, hence deleteLater() and not a direct delete.
        QObject::connect(animation, &QPropertyAnimation::finished, fading, &QObject::deleteLater);
        animation->start();
    }
    Q_EMIT changed();
}

void Theme::followSystem(QWidget* window)
{
    apply(systemPrefersDark(), window);
}

} // namespace kavira
