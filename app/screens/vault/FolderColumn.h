#pragma once

#include "shell/EventBus.h"

#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kavira {

class FolderTile;

// The folder column of the main screen: one tile per element of the folder list (trash, no
// folder, then the real folders), and below them the "new_folder" button. A tap makes a folder the
// selected one. The column reloads the list when it opens and whenever folders or entries change.
// The list takes the keyboard focus: Up and Down (Home, End) select the folder above or below,
// Enter goes on to its entries, the menu key (Shift+F10) opens a real folder's menu.
class FolderColumn : public QWidget
{
    Q_OBJECT

public:
    static inline const QString DoneAnimation = QStringLiteral("resource/lottie/a_done.json");
    static constexpr double kDoneSeconds = 1.5;

    explicit FolderColumn(QWidget* parent = nullptr);

    // The element of the folder list with this id becomes the selected folder, unless it already
    // is (then nothing happens) or the list has none.
    void tap(qint64 folderId);
    // The folder list from the vault.
    QCoro::Task<void> reload();
    // reload, then the selected folder is replaced by the element of the new list with its id
    // (kept as it was when the new list has none).
    QCoro::Task<void> reloadAndReselect();

    // Ends the event subscriptions (the screen is closing).
    void stopListening() { m_subscriptions.clear(); }

    // Reloads started and not finished yet.
    int reloadsRunning() const { return m_reloadsRunning; }
    QList<FolderTile*> tiles() const { return m_tiles; }
    FolderTile* tileOf(qint64 folderId) const;
    QPushButton* newFolderButton() const { return m_newFolder; }
    // The widget that holds the tiles and takes the keyboard focus for them.
    QWidget* list() const { return m_list; }
    void focusList();
    void openNewFolderDialog();

Q_SIGNALS:
    // Enter was pressed on the list: the user goes on to the selected folder's entries.
    void entered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildTiles();
    void subscribe();
    // The tile the keyboard is on: the selected folder's, else the highlighted trash tile.
    int currentIndex() const;
    void moveTo(int index);
    void repaintTiles();
    QCoro::Task<void> onFolderCreated(qint64 folderId);

    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QPushButton* m_newFolder = nullptr;
    QList<FolderTile*> m_tiles;
    int m_reloadsRunning = 0;
    std::vector<Subscription> m_subscriptions;
};

} // namespace kavira
