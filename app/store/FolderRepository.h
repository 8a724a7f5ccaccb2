#pragma once

#include "store/Folder.h"

#include <QList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kavira {

// Every query on PassClass outside synchronisation, and the folder operations of the vault
// screens. Every operation needs a signed-in user (NotSignedIn) and fails with the database or
// cipher error (StoreError, CipherError); events are published and the sync engine is called only
// after the change is stored. Pseudo-folder names are looked up with translate() on the UI thread.
class FolderRepository
{
public:
    // Trash (-1), no folder (0), then the active folders by PassClassOrder, each real folder with
    // its count of active entries. Numbers the list from 1 (pseudo-folders included) and writes
    // back each real folder's changed order.
    static QCoro::Task<QList<Folder>> listFolders();
    // -1 and 0 give the pseudo-folder (with its count); otherwise the row of that id whatever its
    // status, without item count; nothing when there is no such row.
    static QCoro::Task<std::optional<Folder>> getFolder(qint64 id);
    // Active entries without a folder / entries in the trash.
    static QCoro::Task<qint64> countUnfiledItems();
    static QCoro::Task<qint64> countTrashedItems();
    // INSERT OR REPLACE of the folder's row; gives the new PassClassID.
    static QCoro::Task<qint64> insertFolder(Folder folder);
    // Colour, name, icon, and the time now; needs the id.
    static QCoro::Task<void> updateFolder(Folder folder);
    // Only PassClassOrder; the time is kept.
    static QCoro::Task<void> setFolderOrder(Folder folder);
    // Swaps the folder with its neighbour in order (see the .cpp); gives the folder with its new
    // order. Needs id and order.
    static QCoro::Task<Folder> moveFolder(Folder folder, bool up);
    static QCoro::Task<void> markFolderDeleted(qint64 id);

    // The operations of the screens. createFolder gives the new id.
    static QCoro::Task<qint64> createFolder(std::optional<QString> name);
    static QCoro::Task<void> editFolder(Folder folder);
    static QCoro::Task<void> deleteFolder(qint64 id);
    static QCoro::Task<void> moveFolderUp(Folder folder);
    static QCoro::Task<void> moveFolderDown(Folder folder);
};

} // namespace kavira
