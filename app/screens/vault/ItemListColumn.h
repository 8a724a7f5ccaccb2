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
// entries of that folder whose title contains the search text, and the "new_item" button. The list
// is loaded again only when the selected folder or the search text really changed, or when an
// event forces it; the query and the decryption run on the SQL worker, the filter here. The list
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
    // Lists the selected folder's entries unless the folder and the search text are those of the
    // last load; forced, it always lists. Nothing happens while no folder is selected.
    QCoro::Task<void> load(bool forced = false);
    // The entries whose title contains text, case distinguished; an empty text keeps all.
    static QList<VaultItem> filtered(const QList<VaultItem>& items, const QString& text);

    // Ends the event subscriptions (the screen is closing).
    void stopListening() { m_subscriptions.clear(); }
    // Number of listings started by this column (each is one query of the vault).
    int listingsStarted() const { return m_listingsStarted; }
    // Listings started and not finished yet.
    int listingsRunning() const { return m_listingsRunning; }
    // The folder and text of the last load; none after a forced load was asked and before it ran.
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void subscribe();
    void followSelectedItem();
    void elideHeaderName();
    void refreshHeader();
    QCoro::Task<void> onItemCreated(qint64 itemId);
    void startLoad(bool forced);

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
    quint64 m_loadTicket = 0;
    int m_listingsStarted = 0;
    int m_listingsRunning = 0;
    std::vector<Subscription> m_subscriptions;
};

} // namespace kavira
