/*
 * Builds the two menus of an entry and carries out the chosen command. kindOf picks which entries
 * are offered, and each of them carries a short string value. TileMenu gets the entries with a
 * callback from handlerFor, which runs the view function for "view" and passes other values to
 * handle. From there a choice leads to a repository operation, an event on the bus or the delete
 * dialog.
 */
#include "screens/vault/ItemMenus.h"

#include "screens/vault/DeleteItemDialog.h"
#include "screens/vault/TileMenu.h"
#include "shell/EventBus.h"
#include "shell/Events.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "store/ItemRepository.h"
#include "store/RecordStatus.h"

#include <QMenu>
#include <QPointer>

namespace kavira {

namespace {

const QString kView = QStringLiteral("view");

std::function<void(const QString&)> handlerFor(const VaultItem& item, QWidget* tile,
                                               std::function<void()> view)
{
    // The callback owns a copy of the entry, so the list may be replaced while the menu is open.
    // The widget is held by QPointer, which turns null once the widget is destroyed.
    return [item, tile = QPointer<QWidget>(tile), view = std::move(view)](const QString& value) {
        if (value == kView) {
            if (view) {
                view();
            }
            return;
        }
        ItemMenus::handle(value, item, tile);
    };
}

} // namespace

// The trash test has to come first: a trashed entry gets the trash menu whether or not it still
// has a folder. A missing folderId counts the same as NoFolderId.
ItemMenus::Kind ItemMenus::kindOf(const VaultItem& item)
{
    if (item.status == static_cast<int>(RecordStatus::Trashed)) {
        return Kind::Trash;
    }
    if (item.folderId.value_or(NoFolderId) == NoFolderId) {
        return Kind::NoFolder;
    }
    return Kind::Ordinary;
}

QMenu* ItemMenus::contextMenu(const VaultItem& item, QWidget* tile, std::function<void()> view)
{
    QList<TileMenu::Entry> entries{{QStringLiteral("View"), kView}};
    switch (kindOf(item)) {
    case Kind::Trash:
        entries << TileMenu::Entry{QStringLiteral("Restore"), QStringLiteral("5")}
                << TileMenu::Entry{QStringLiteral("Delete"), QStringLiteral("2")};
        break;
    case Kind::NoFolder:
        entries << TileMenu::Entry{QStringLiteral("Edit"), QStringLiteral("1")}
                << TileMenu::Entry{QStringLiteral("Delete"), QStringLiteral("2")};
        break;
    case Kind::Ordinary:
        entries << TileMenu::Entry{QStringLiteral("Edit"), QStringLiteral("1")}
                << TileMenu::Entry{QStringLiteral("Delete"), QStringLiteral("2")}
                << TileMenu::Entry{QStringLiteral("Up"), QStringLiteral("3")}
                << TileMenu::Entry{QStringLiteral("Down"), QStringLiteral("4")};
        break;
    }
    return TileMenu::context(entries, tile, handlerFor(item, tile, std::move(view)));
}

// The values must stay the same as in contextMenu, because both menus end in handle, which knows
// the commands only by them.
QMenu* ItemMenus::popupMenu(const VaultItem& item, QWidget* tile)
{
    const TileMenu::Entry edit{translate(LocaleKey::Edit), QStringLiteral("1"), Glyph::Edit};
    const TileMenu::Entry remove{translate(LocaleKey::Delete), QStringLiteral("2"), Glyph::Delete};
    QList<TileMenu::Entry> entries;
    switch (kindOf(item)) {
    case Kind::Trash:
        entries = {{translate(LocaleKey::Restore), QStringLiteral("5"), Glyph::RestoreFromTrash}, remove};
        break;
    case Kind::NoFolder:
        entries = {edit, remove};
        break;
    case Kind::Ordinary:
        entries = {edit,
                   remove,
                   {translate(LocaleKey::MoveUp), QStringLiteral("3"), Glyph::ArrowUp},
                   {translate(LocaleKey::MoveDown), QStringLiteral("4"), Glyph::ArrowDown}};
        break;
    }
    // This menu offers no "view" value, so the callback gets an empty function.
    return TileMenu::popup(entries, tile, handlerFor(item, tile, {}));
}

void ItemMenus::handle(const QString& value, const VaultItem& item, QWidget* context)
{
    // The commands find their record by id, so an entry without one has nothing to act on.
    if (!item.id) {
        return;
    }
    const qint64 id = *item.id;
    if (value == QLatin1String("3")) {
        // The moves take the whole entry because they work from the order it had when it was
        // listed; the other commands need only the id.
        startGuarded(QStringLiteral("MoveItemUp"), ItemRepository::moveItemUp(item));
    } else if (value == QLatin1String("4")) {
        startGuarded(QStringLiteral("MoveItemDown"), ItemRepository::moveItemDown(item));
    } else if (value == QLatin1String("1")) {
        EventBus::instance().publish(EditItemRequested{id});
    } else if (value == QLatin1String("2") && context) {
        // Reached only while the widget still exists, since the dialog opens in its window. The
        // other commands work without it.
        DeleteItemDialog::open(context, id);
    } else if (value == QLatin1String("5")) {
        startGuarded(QStringLiteral("RestoreItem"), ItemRepository::restoreItem(id));
    }
}

} // namespace kavira
