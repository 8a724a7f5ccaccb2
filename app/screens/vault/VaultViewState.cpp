/*
 * Holds one process-wide set of values that screens observe through Qt signals. A setter stores
 * first and emits afterwards, so a slot that reads the getter already sees the new value. The two
 * list setters emit on each call, while the others return early on an equal value, which also ends
 * loops in which a slot sets the same value again. The default colour is not stored here but read
 * from DefaultColor, whose signal is passed on.
 */
#include "screens/vault/VaultViewState.h"

#include "store/DefaultColor.h"

namespace kavira {

VaultViewState& VaultViewState::instance()
{
    static VaultViewState state;
    return state;
}

VaultViewState::VaultViewState()
{
    connect(&DefaultColor::instance(), &DefaultColor::changed, this, &VaultViewState::defaultColourChanged);
}

// The selected folder is a copy of its own, so a new list leaves it as it was.
void VaultViewState::setFolderList(QList<Folder> folders)
{
    // A reload always notifies: the counts or names may be the same objects with new meaning to
    // the observers (they compare themselves where it matters).
    m_folderList = std::move(folders);
    Q_EMIT folderListChanged();
}

void VaultViewState::setSelectedFolder(std::optional<Folder> folder)
{
    if (folder == m_selectedFolder) {
        return;
    }
    m_selectedFolder = std::move(folder);
    Q_EMIT selectedFolderChanged();
}

std::optional<qint64> VaultViewState::selectedFolderId() const
{
    if (!m_selectedFolder) {
        return std::nullopt;
    }
    return m_selectedFolder->id;
}

void VaultViewState::setItemList(QList<VaultItem> items)
{
    m_itemList = std::move(items);
    Q_EMIT itemListChanged();
}

void VaultViewState::setSelectedItemId(qint64 id)
{
    if (id == m_selectedItemId) {
        return;
    }
    m_selectedItemId = id;
    Q_EMIT selectedItemIdChanged();
}

void VaultViewState::setEditedItem(std::optional<VaultItem> item)
{
    if (item == m_editedItem) {
        return;
    }
    m_editedItem = std::move(item);
    Q_EMIT editedItemChanged();
}

void VaultViewState::setSearchText(const QString& text)
{
    if (text == m_searchText) {
        return;
    }
    m_searchText = text;
    Q_EMIT searchTextChanged();
}

QRgb VaultViewState::defaultColour() const
{
    return DefaultColor::instance().value();
}

// Writes the members directly and emits nothing, so connected observers are not told; the default
// colour belongs to DefaultColor and keeps its value.
void VaultViewState::reset()
{
    m_folderList.clear();
    m_selectedFolder.reset();
    m_itemList.clear();
    m_selectedItemId = -1;
    m_editedItem.reset();
    m_searchText.clear();
}

} // namespace kavira
