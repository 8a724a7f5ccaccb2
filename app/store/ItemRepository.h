#pragma once

#include "store/ItemMerge.h"
#include "store/VaultItem.h"

#include <QByteArray>
#include <QList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kavira {

// Every query on PassItem outside synchronisation, and the entry operations of the vault screens.
// Every operation needs a signed-in user (NotSignedIn) and fails with the database, cipher or file
// error (StoreError, CipherError, AttachmentError); events are published and a synchronisation
// started only after the change is stored. Listings convert and decrypt on the SQL worker.
class ItemRepository
{
public:
    // All 21 columns of the entry with that id, whatever its status; nothing when there is none.
    static QCoro::Task<std::optional<VaultItem>> getItem(qint64 id);
    // -1: every entry in the trash, across folders; otherwise the active entries of that folder
    // (0: those without a folder). Ordered by PassItemOrder (ties by stamp, then GUID), numbered
    // 1, 2, ... with each changed order written back; PassItemLastUpdate is left alone, since the
    // order the user sees does not change. Without attachment times and flags.
    static QCoro::Task<QList<VaultItem>> listItems(qint64 folderId);
    // listItems as the entry list shows it: of the seven texts only the title and the login name
    // are decrypted, the other five stay empty (getItem reads them when the entry opens). Such an
    // entry is for showing, never for writing back.
    static QCoro::Task<QList<VaultItem>> listShownItems(qint64 folderId);
    // Active and trashed entries of every folder (15 list columns), by PassItemOrder.
    static QCoro::Task<QList<VaultItem>> listAllItems();
    // INSERT OR REPLACE of the entry's row; gives the new PassItemID.
    static QCoro::Task<qint64> insertItem(VaultItem item);
    // Folder, the seven texts (encrypted), colour, icon, the three flags, the time now, and each
    // attachment time only when the record has it. When the folder changes, the record's order is
    // stored too (the editor gives 10000: last in the new folder). Needs the id.
    static QCoro::Task<void> updateItem(VaultItem item);
    // The order and the time now. Needs id and order.
    static QCoro::Task<void> setItemOrder(VaultItem item);
    // Swaps the entry with its neighbour in order within its folder (see the .cpp); gives the entry
    // with its new order. Needs id, order and folder id.
    static QCoro::Task<VaultItem> moveItem(VaultItem item, bool up);
    static QCoro::Task<void> setItemTrashed(qint64 id);
    static QCoro::Task<void> setItemRestored(qint64 id);
    // Status 3, flags 0, the three attachment times and the last change all the same now.
    static QCoro::Task<void> setItemDeleted(qint64 id);
    // Entries of every status in that folder go to no folder (0), stamped now.
    static QCoro::Task<void> detachItemsFromFolder(qint64 folderId);

    // The operations of the screens. createItem gives the new id.
    static QCoro::Task<qint64> createItem(VaultItem item, std::optional<QByteArray> picture,
                                          std::optional<QByteArray> voiceNote);
    static QCoro::Task<void> editItem(VaultItem item, std::optional<QByteArray> picture,
                                      std::optional<QByteArray> voiceNote);
    // An attachment as an editor leaves it: untouched, or changed to these bytes (none: removed).
    struct AttachmentEdit
    {
        bool changed = false;
        std::optional<QByteArray> bytes;
    };
    // The entry editor's save: mine (base, the entry as the editor read it, with the user's changes)
    // merged over the row as it is when the save is written (ItemMerge), in the same job as the
    // write, so a synchronisation that wrote the entry meanwhile keeps what it brought. Only changed
    // attachments are written (file, flag, and the time when mine has one); the others stay as the
    // row has them. Publishes ItemsChanged and starts a synchronisation; gives what the merge found.
    // Throws StoreError when the entry has no row any more.
    static QCoro::Task<ItemMerge::Result> saveEdit(VaultItem base, VaultItem mine, AttachmentEdit picture,
                                                   AttachmentEdit voiceNote);
    static QCoro::Task<void> trashItem(qint64 id);
    static QCoro::Task<void> restoreItem(qint64 id);
    static QCoro::Task<void> deleteItem(qint64 id, QString guid);
    static QCoro::Task<void> moveItemUp(VaultItem item);
    static QCoro::Task<void> moveItemDown(VaultItem item);
};

} // namespace kavira
