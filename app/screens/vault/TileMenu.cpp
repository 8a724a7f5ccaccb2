/*
 * Builds the two kinds of tile menu from a list of entries. Both go through build(), which makes
 * the actions and connects the choice to the callback; context() and popup() then add their name
 * and measures. The menus are returned unshown, so the caller has to open them. Deletion happens
 * on closing, and until then a given parent owns the menu.
 */
#include "screens/vault/TileMenu.h"

#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"

#include <QAction>
#include <QMenu>

namespace kavira {

namespace {

// The glyphs of the popup menus are the blue of the folder symbols in both themes.
constexpr QRgb kGlyphColour = 0xFF2196F3;
constexpr int kGlyphSize = 22;

QMenu* build(const QList<TileMenu::Entry>& entries, QWidget* parent,
             std::function<void(const QString&)> chosen, bool withGlyphs)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const TileMenu::Entry& entry : entries) {
        // A glyph of 0 means none, so such an entry gets a plain label even in the popup menu.
        QAction* action =
            withGlyphs && entry.glyph
                ? menu->addAction(Glyphs::icon(entry.glyph, QColor(kGlyphColour), kGlyphSize), entry.label)
                : menu->addAction(entry.label);
        // The triggered signal passes only the action, so the value travels in its data.
        action->setData(entry.value);
    }
    // The callback is moved into the connection and lives as long as the menu does.
    QObject::connect(menu, &QMenu::triggered, menu, [chosen = std::move(chosen)](QAction* action) {
        const QString value = action->data().toString();
        guardedCall(QStringLiteral("TileMenu"), [&] { chosen(value); });
    });
    return menu;
}

} // namespace

QMenu* TileMenu::context(const QList<Entry>& entries, QWidget* parent,
                         std::function<void(const QString&)> chosen)
{
    QMenu* menu = build(entries, parent, std::move(chosen), false);
    menu->setObjectName(QStringLiteral("tileContextMenu"));
    // A fixed box: 120 wide, 40 per entry and a little padding (174 for four entries).
    menu->setStyleSheet(QStringLiteral("QMenu { padding: %1px 0; }"
                                       "QMenu::item { height: %2px; padding: 0 16px; }")
                            .arg(ContextPadding - 1) // the menu's 1-pixel border is inside the box
                            .arg(ContextEntryHeight));
    // The size follows the number of entries: one gives 40 + 14 = 54 pixels. Labels do not widen
    // the box, whereas the popup menu only has a minimum width.
    menu->setFixedSize(ContextWidth, ContextEntryHeight * int(entries.size()) + 2 * ContextPadding);
    return menu;
}

QMenu* TileMenu::popup(const QList<Entry>& entries, QWidget* parent,
                       std::function<void(const QString&)> chosen)
{
    QMenu* menu = build(entries, parent, std::move(chosen), true);
    menu->setObjectName(QStringLiteral("tilePopupMenu"));
    menu->setStyleSheet(QStringLiteral("QMenu { icon-size: %1px; min-width: 150px; }"
                                       "QMenu::item { height: %2px; padding: 0 24px 0 8px; }"
                                       "QMenu::icon { padding-left: 14px; }")
                            .arg(kGlyphSize)
                            .arg(PopupEntryHeight));
    return menu;
}

} // namespace kavira
