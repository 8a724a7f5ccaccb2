#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>

class QWidget;

namespace kavira {

// The colours of one theme, derived from the seed colour as tonal steps of its hue.
struct ThemeColors
{
    bool dark = false;
    QColor primary;          // buttons, links, accents
    QColor onPrimary;        // text on primary
    QColor primaryContainer; // selected tiles, soft fills
    QColor onPrimaryContainer;
    QColor surface;          // page background
    QColor surfaceContainer; // panes, columns, dialogs
    QColor onSurface;        // text
    QColor onSurfaceVariant; // secondary text
    QColor outline;          // field borders, dividers
    QColor outlineVariant;   // faint dividers
    QColor topBar;           // the vault screen's top bar
    QColor onTopBar;
    QColor error;
    QColor selection; // the faint highlight of a selected tile
    QColor focusRing; // the ring around the control that has the keyboard focus
};

// The light and the dark theme, both generated from the opaque seed #1A40CB, following the
// system's light/dark setting. The palette and a style sheet are applied to the application;
// widgets that paint themselves read colors().
class Theme : public QObject
{
    Q_OBJECT

public:
    static constexpr QRgb Seed = 0xFF1A40CB;

    static Theme& instance();

    static ThemeColors lightColors();
    static ThemeColors darkColors();
    static QPalette paletteFor(const ThemeColors& colors);
    static QString styleSheetFor(const ThemeColors& colors);

    // Whether the system asks for dark: KAVIRA_COLOR_SCHEME=dark|light (for screenshots), then
    // GTK_THEME ending in ":dark", then gtk-application-prefer-dark-theme in the GTK 3 settings,
    // light when nothing says dark.
    static bool systemPrefersDark();

    const ThemeColors& colors() const { return m_colors; }
    bool isDark() const { return m_colors.dark; }
    // Applies the light or dark theme to the application; with a window given, the change
    // cross-fades over 200 ms.
    void apply(bool dark, QWidget* window = nullptr);
    // Re-reads the system setting and applies it when it changed.
    void followSystem(QWidget* window = nullptr);

Q_SIGNALS:
    void changed();

private:
    Theme();

    ThemeColors m_colors;
    bool m_applied = false;
};

} // namespace kavira
