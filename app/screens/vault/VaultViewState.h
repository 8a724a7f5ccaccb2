#pragma once

#include "store/Folder.h"
#include "store/VaultItem.h"

#include <QList>
#include <QObject>
#include <QRgb>

#include <optional>

namespace kavira {

// The observable values shared by the vault screens and the settings screen. They live for the
// process: closing the main screen keeps them. Each setter notifies only when the value changes.
// UI thread only.
class VaultViewState : public QObject
{
    Q_OBJECT

public:
    static VaultViewState& instance();

    const QList<Folder>& folderList() const { return m_folderList; }
    void setFolderList(QList<Folder> folders);

    const std::optional<Folder>& selectedFolder() const { return m_selectedFolder; }
    void setSelectedFolder(std::optional<Folder> folder);
    // The id of the selected folder; none when no folder is selected.
    std::optional<qint64> selectedFolderId() const;

    const QList<VaultItem>& itemList() const { return m_itemList; }
    void setItemList(QList<VaultItem> items);

    // -1: no entry selected, or a new entry being created.
    qint64 selectedItemId() const { return m_selectedItemId; }
    void setSelectedItemId(qint64 id);

    const std::optional<VaultItem>& editedItem() const { return m_editedItem; }
    void setEditedItem(std::optional<VaultItem> item);

    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);

    // Shared with the store's DefaultColor holder (loaded from and saved to the vault).
    QRgb defaultColour() const;

    // Back to the start-up values (tests).
    void reset();

Q_SIGNALS:
    void folderListChanged();
    void selectedFolderChanged();
    void itemListChanged();
    void selectedItemIdChanged();
    void editedItemChanged();
    void searchTextChanged();
    void defaultColourChanged();

private:
    VaultViewState();

    QList<Folder> m_folderList;
    std::optional<Folder> m_selectedFolder;
    QList<VaultItem> m_itemList;
    qint64 m_selectedItemId = -1;
    std::optional<VaultItem> m_editedItem;
    QString m_searchText;
};

} // namespace kavira
