/*
 * Gives screen readers a list with items in place of plain widgets. Qt asks the installed factory
 * for an object's interface; the interface then reads name and state live from the tile, so it
 * keeps nothing that could go stale.
 */
#include "screens/vault/FolderTileAccessible.h"

#include "screens/vault/FolderTile.h"

#include <QAccessible>

namespace kavira {

namespace {

// The names must match exactly: renaming the tile class, its namespace or the "folderList" object
// would end the match. nullptr leaves the object to Qt's other lookups.
QAccessibleInterface* makeInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("kavira::FolderTile")) {
        return new FolderTileAccessible(static_cast<FolderTile*>(object));
    }
    if (className == QLatin1String("QWidget") && object &&
        object->objectName() == QLatin1String("folderList")) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::List);
    }
    return nullptr;
}

} // namespace

FolderTileAccessible::FolderTileAccessible(FolderTile* tile) : QAccessibleWidget(tile, QAccessible::ListItem)
{}

FolderTile* FolderTileAccessible::tile() const
{
    return static_cast<FolderTile*>(widget());
}

// A folder "Work" with 12 entries is read as "Work, 12"; a missing count is read as 0.
QString FolderTileAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name) {
        const Folder& folder = tile()->folder();
        return folder.name.value_or(QString()) + QStringLiteral(", ") +
               QString::number(folder.itemCount.value_or(0));
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State FolderTileAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.focusable = true;
    state.selected = tile()->isHighlighted();
    const QWidget* list = tile()->parentWidget();
    // The keyboard focus belongs to the list, not to a tile, so the highlighted tile stands in for
    // it.
    state.focused = state.selected && list && list->hasFocus();
    return state;
}

void FolderTileAccessible::install()
{
    // Each new column calls this, and the flag keeps the factory from being registered again.
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(makeInterface);
        installed = true;
    }
}

void FolderTileAccessible::announceFocus(FolderTile* tile)
{
    // No event is built while no assistive technology is active.
    if (!tile || !QAccessible::isActive()) {
        return;
    }
    QAccessibleEvent event(tile, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

} // namespace kavira
