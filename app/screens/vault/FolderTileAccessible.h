#pragma once

#include <QAccessibleWidget>

namespace kavira {

class FolderTile;

// What a screen reader finds in the folder column: the folder list as a list (named "folder_list")
// and in it one item per folder tile, named by the folder's name and count, selected while it is
// the selected folder and focused while the list has the keyboard on it. The tiles paint
// themselves, so Qt alone shows them as nameless panes.
class FolderTileAccessible : public QAccessibleWidget
{
public:
    explicit FolderTileAccessible(FolderTile* tile);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

    // Installs, once, the factory that makes these for the tiles and a list for the folder list
    // (the widget named "folderList").
    static void install();
    // Tells screen readers that the keyboard is on this tile now.
    static void announceFocus(FolderTile* tile);

private:
    FolderTile* tile() const;
};

} // namespace kavira
