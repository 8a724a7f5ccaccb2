#pragma once

#include "store/Folder.h"

#include <QString>

class QMenu;
class QWidget;

namespace kavira {

// The two menus of a real folder's tile and the action they lead to. Both menus offer edit,
// delete, move up and move down; the context menu with fixed English labels, the popup menu with
// localised labels and glyphs. The trash and no-folder pseudo-folders (ids -1 and 0) have none.
class FolderMenus
{
public:
    // The caller pops the menu up; choosing an entry runs handle() with the tile's folder. The
    // menu deletes itself when closed. nullptr for the pseudo-folders.
    static QMenu* contextMenu(const Folder& folder, QWidget* tile);
    static QMenu* popupMenu(const Folder& folder, QWidget* tile);

    // "1" edit, "2" delete, "3" move up, "4" move down, with the folder as the tile holds it (its
    // order from the last load); any other value, and the pseudo-folders, do nothing. context:
    // the widget whose window shows the dialogs.
    static void handle(const QString& value, const Folder& folder, QWidget* context);
};

} // namespace kavira
