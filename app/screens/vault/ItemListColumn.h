#pragma once

#include "shell/EventBus.h"
#include "store/VaultItem.h"

#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QListView;
class QMenu;
class QPushButton;

namespace kavira {

class FolderBadge;
class ItemListModel;
class ItemTile;
class RightPane;

// The entry list of the main screen: a 48 px header with the selected folder's badge and name, the
// entries of that folder whose title contains the search text, and the "new_item" button. The
// folder's listing (titles and login names decrypted, ItemRepository::listShownItems) is kept: a
// change of the search text filters it here at once, without a query. The folder is listed again
// only when another one is selected or an event says its entries changed (a forced load); the
// query and the decryption run on the SQL worker. At most one listing runs: loads asked meanwhile
// wait for it and are served by one more listing afterwards, so listings overtaken by newer ones
// never run. The list
// takes the keyboard focus: Up and Down move through the entries, Enter opens the one the keyboard
// is on (as a tap), the menu key (Shift+F10) opens its menu.
class ItemListColumn : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 48;

    // pane: the right pane whose pages the taps and the new-entry button open.
    explicit ItemListColumn(RightPane& pane, QWidget* parent = nullptr);

    // A tap on an entry tile: its detail page, then it becomes the selected entry.
    void tap(qint64 itemId);
    // The "new_item" button: no entry selected, the new-entry editor.
    void startNewItem();
    // Shows the selected folder's entries filtered by the search text: from the kept listing when
    // it is that folder's and no forced load was asked since, otherwise after listing the folder
    // (waiting for a listing that runs, then listing once more if that one was overtaken). Nothing
    // happens while no folder is selected, or when folder and text are those already shown.
    QCoro::Task<void> load(bool forced = false);
    // The entries whose title contains text, case distinguished; an empty text keeps all.
    static QList<VaultItem> filtered(const QList<VaultItem>& items, const QString& text);

    // Ends the event subscriptions (the screen is closing).
    void stopListening() { m_subscriptions.clear(); }
    // Number of listings started by this column (each is one query of the vault).
    int listingsStarted() const { return m_listingsStarted; }
    // Listings started and not finished yet.
    int listingsRunning() const { return m_listingsRunning; }
    // The folder of the list shown; none after a forced load was asked and before it ran.
    std::optional<qint64> loadedFolderId() const { return m_loadedFolderId; }
    // Opens the context menu of the tile under a point of the list's viewport (nullptr: no tile there).
    QMenu* openContextMenuAt(const QPoint& viewportPos);

    QListView* list() const { return m_list; }
    ItemListModel* model() const { return m_model; }
    ItemTile* tileDelegate() const { return m_tile; }
    QPushButton* newItemButton() const { return m_newItem; }
    FolderBadge* headerBadge() const { return m_headerBadge; }
    QLabel* headerName() const { return m_headerName; }
    // The selected folder's whole name (the label may cut it short).
    QString headerTitle() const { return m_headerText; }

Q_SIGNALS:
    // The running listing and those asked while it ran are done (or failed).
    void listingSettled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void subscribe();
    void followSelectedItem();
    void elideHeaderName();
    void refreshHeader();
    QCoro::Task<void> onItemCreated(qint64 itemId);
    void startLoad(bool forced);
    // Lists the selected folder until no newer load was asked meanwhile.
    QCoro::Task<void> listUntilCurrent();
    // The kept listing filtered by the search text becomes the list shown.
    void showFiltered();

    RightPane& m_pane;
    QWidget* m_header = nullptr;
    FolderBadge* m_headerBadge = nullptr;
    QLabel* m_headerName = nullptr;
    QString m_headerText;
    QListView* m_list = nullptr;
    ItemListModel* m_model = nullptr;
    ItemTile* m_tile = nullptr;
    QPushButton* m_newItem = nullptr;
    std::optional<qint64> m_loadedFolderId;
    QString m_loadedText;
    // The selected folder's entries as last listed, and that folder; stale once a forced load
    // asked for a new listing.
    QList<VaultItem> m_listing;
    std::optional<qint64> m_listingFolderId;
    bool m_listingStale = false;
    // A listing runs, for this folder; another is wanted after it (it was overtaken).
    bool m_listingActive = false;
    std::optional<qint64> m_runningFolderId;
    bool m_listAgain = false;
    int m_listingsStarted = 0;
    int m_listingsRunning = 0;
    std::vector<Subscription> m_subscriptions;
};

} // namespace kavira
