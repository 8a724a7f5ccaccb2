#pragma once

#include <QList>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

namespace kavira {

// How the folder and entry tiles' menus are built: a compact context menu of plain labels
// (120 pixels wide, 40 pixels per entry) and a popup menu of 48-pixel entries with a blue glyph
// before each label. Either deletes itself when closed; a chosen entry's value goes to chosen.
class TileMenu
{
public:
    struct Entry
    {
        QString label;
        QString value;
        char16_t glyph = 0;
    };

    static constexpr int ContextWidth = 120;
    static constexpr int ContextEntryHeight = 40;
    static constexpr int ContextPadding = 7; // above the first and below the last entry
    static constexpr int PopupEntryHeight = 48;

    static QMenu* context(const QList<Entry>& entries, QWidget* parent,
                          std::function<void(const QString&)> chosen);
    static QMenu* popup(const QList<Entry>& entries, QWidget* parent,
                        std::function<void(const QString&)> chosen);
};

} // namespace kavira
