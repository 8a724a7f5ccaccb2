/*
 * Builds the two menus of a folder tile and carries out the chosen entry. Both menus use the same
 * values "1" to "4" and the same handler, so the action depends on the value and not on the label.
 * The handler ends in handle(), which checks the folder again and can therefore also be called
 * without a menu.
 */
#include "screens/vault/FolderMenus.h"

#include "screens/vault/DeleteFolderDialog.h"
#include "screens/vault/EditFolderDialog.h"
#include "screens/vault/TileMenu.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "store/FolderRepository.h"

#include <QMenu>
#include <QPointer>

namespace kavira {

namespace {

// A missing id counts as not real, so callers may dereference the id once this has returned true.
bool isRealFolder(const Folder& folder)
{
    return folder.id && *folder.id > 0;
}

// The folder is captured by copy and the tile through a QPointer, because the column may replace
// its tiles while the menu is open. The handler then still has the folder but gets a null tile.
std::function<void(const QString&)> handlerFor(const Folder& folder, QWidget* tile)
{
    return [folder, tile = QPointer<QWidget>(tile)](const QString& value) {
        FolderMenus::handle(value, folder, tile);
    };
}

} // namespace

QMenu* FolderMenus::contextMenu(const Folder& folder, QWidget* tile)
{
    if (!isRealFolder(folder)) {
        return nullptr;
    }
    return TileMenu::context({{QStringLiteral("Edit"), QStringLiteral("1")},
                              {QStringLiteral("Delete"), QStringLiteral("2")},
                              {QStringLiteral("Up"), QStringLiteral("3")},
                              {QStringLiteral("Down"), QStringLiteral("4")}},
                             tile, handlerFor(folder, tile));
}

QMenu* FolderMenus::popupMenu(const Folder& folder, QWidget* tile)
{
    if (!isRealFolder(folder)) {
        return nullptr;
    }
    return TileMenu::popup({{translate(LocaleKey::Edit), QStringLiteral("1"), Glyph::Edit},
                            {translate(LocaleKey::Delete), QStringLiteral("2"), Glyph::Delete},
                            {translate(LocaleKey::MoveUp), QStringLiteral("3"), Glyph::ArrowUp},
                            {translate(LocaleKey::MoveDown), QStringLiteral("4"), Glyph::ArrowDown}},
                           tile, handlerFor(folder, tile));
}

// The moves need only the folder and run even with a null context; edit and delete need a widget
// for their dialog and do nothing without one.
void FolderMenus::handle(const QString& value, const Folder& folder, QWidget* context)
{
    if (!isRealFolder(folder)) {
        return;
    }
    if (value == QLatin1String("3")) {
        startGuarded(QStringLiteral("MoveFolderUp"), FolderRepository::moveFolderUp(folder));
    } else if (value == QLatin1String("4")) {
        startGuarded(QStringLiteral("MoveFolderDown"), FolderRepository::moveFolderDown(folder));
    } else if (value == QLatin1String("1") && context) {
        EditFolderDialog::open(context, *folder.id);
    } else if (value == QLatin1String("2") && context) {
        DeleteFolderDialog::open(context, *folder.id);
    }
}

} // namespace kavira
