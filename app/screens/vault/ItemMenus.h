#pragma once

#include "store/VaultItem.h"

#include <QString>

#include <functional>

class QMenu;
class QWidget;

namespace kavira {

// The two menus of an entry's tile and the action they lead to. What they offer depends on the
// entry: one in the trash can be restored or deleted; one in no folder edited or deleted; any
// other edited, deleted, or moved up or down in its folder.
class ItemMenus
{
public:
    enum class Kind
    {
        Trash,
        NoFolder,
        Ordinary
    };
    static Kind kindOf(const VaultItem& item);

    // The context menu starts with "View", which runs view (what a tap on the tile does). The
    // caller pops the menu up; it deletes itself when closed.
    static QMenu* contextMenu(const VaultItem& item, QWidget* tile, std::function<void()> view);
    static QMenu* popupMenu(const VaultItem& item, QWidget* tile);

    // "1" edit, "2" delete, "3" move up, "4" move down, "5" restore, with the entry as the tile
    // holds it (its order from the last load); any other value does nothing. context: the widget
    // whose window shows the dialogs.
    static void handle(const QString& value, const VaultItem& item, QWidget* context);
};

} // namespace kavira
