/*
 * Shows the shared folder list as a scrolling stack of tiles and turns clicks and keys into a new
 * selected folder. The list and the selection live in VaultViewState, not here: reload() reads the
 * repository and stores the result there, and folderListChanged then makes rebuildTiles() replace
 * the tiles. A selection change only repaints, because the tiles ask the state whether they are
 * highlighted. Bus events start the reloads as coroutines, which may still be running when the
 * column has been deleted.
 */
#include "screens/vault/FolderColumn.h"

#include "screens/vault/AnimationOverlay.h"
#include "screens/vault/FolderTile.h"
#include "screens/vault/FolderTileAccessible.h"
#include "screens/vault/NewFolderDialog.h"
#include "screens/vault/VaultViewState.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/Theme.h"
#include "store/FolderRepository.h"

#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kavira {

FolderColumn::FolderColumn(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("folderColumn"));

    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("folderList"));
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->setAccessibleName(translate(QStringLiteral("folder_list")));
    FolderTileAccessible::install();
    // The list is a plain QWidget, so its keys and focus changes are handled in eventFilter()
    // here.
    m_list->installEventFilter(this);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 6, 0, 6);
    m_listLayout->setSpacing(0);
    // The stretch stays last and keeps the tiles at the top; rebuildTiles() inserts in front of
    // it.
    m_listLayout->addStretch(1);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_list);
    // The list inside takes the keyboard; the scroll area is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The column's own background shows through (it is also the drawer's).
    m_scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget switches this on, so it has to be switched off after that call.
    m_list->setAutoFillBackground(false);

    m_newFolder = new QPushButton(translate(QStringLiteral("new_folder")), this);
    m_newFolder->setObjectName(QStringLiteral("newFolderButton"));
    m_newFolder->setCursor(Qt::PointingHandCursor);
    // An icon is drawn in one fixed colour, so it is made again at every theme change.
    const auto paintButton = [this] {
        m_newFolder->setIcon(Glyphs::icon(Glyph::Add, Theme::instance().colors().primary, 20));
    };
    paintButton();
    connect(&Theme::instance(), &Theme::changed, this, paintButton);
    connect(m_newFolder, &QPushButton::clicked, this, &FolderColumn::openNewFolderDialog);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(8);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_newFolder, 0, Qt::AlignHCenter);

    auto& state = VaultViewState::instance();
    connect(&state, &VaultViewState::folderListChanged, this, &FolderColumn::rebuildTiles);
    connect(&state, &VaultViewState::selectedFolderChanged, this, &FolderColumn::repaintTiles);
    // The tiles for the list the state already holds appear at once. The signals are connected
    // first, so the result of the reload below reaches rebuildTiles().
    rebuildTiles();
    subscribe();
    startGuarded(QStringLiteral("folder list"), reload());
}

// Entry events reload too, because the tiles show entry counts. A created folder is also selected,
// and an applied sync also refreshes the selected folder. The subscriptions last as long as they
// stay in m_subscriptions, which stopListening() clears.
void FolderColumn::subscribe()
{
    auto& bus = EventBus::instance();
    const auto reloadGuarded = [this] { startGuarded(QStringLiteral("folder list"), reload()); };
    m_subscriptions.push_back(
        bus.subscribe<ItemCreated>(this, [reloadGuarded](const ItemCreated&) { reloadGuarded(); }));
    m_subscriptions.push_back(bus.subscribe<FolderCreated>(this, [this](const FolderCreated& event) {
        startGuarded(QStringLiteral("folder created"), onFolderCreated(event.folderId));
    }));
    m_subscriptions.push_back(
        bus.subscribe<FoldersChanged>(this, [reloadGuarded](const FoldersChanged&) { reloadGuarded(); }));
    m_subscriptions.push_back(
        bus.subscribe<ItemsChanged>(this, [reloadGuarded](const ItemsChanged&) { reloadGuarded(); }));
    m_subscriptions.push_back(bus.subscribe<ItemStatusChanged>(
        this, [reloadGuarded](const ItemStatusChanged&) { reloadGuarded(); }));
    m_subscriptions.push_back(bus.subscribe<SyncApplied>(this, [this](const SyncApplied&) {
        startGuarded(QStringLiteral("folder list"), reloadAndReselect());
    }));
}

void FolderColumn::openNewFolderDialog()
{
    guardedCall(QStringLiteral("new folder"), [this] { NewFolderDialog::open(this); });
}

void FolderColumn::focusList()
{
    m_list->setFocus(Qt::OtherFocusReason);
}

// Every tile is updated, since both the tile losing the highlight and the one gaining it must be
// redrawn.
void FolderColumn::repaintTiles()
{
    for (FolderTile* tile : std::as_const(m_tiles)) {
        tile->update();
    }
}

// Gives -1 when there are no tiles or when the selected folder has none.
int FolderColumn::currentIndex() const
{
    for (int i = 0; i < m_tiles.size(); ++i) {
        if (m_tiles[i]->isHighlighted()) {
            return i;
        }
    }
    return -1;
}

// The index may lie outside the list and is clamped. With 5 tiles, Up on the first asks for -1 and
// gets 0, and Down on the last asks for 5 and gets 4. From "no current tile" (-1), both keys lead
// to the first tile.
void FolderColumn::moveTo(int index)
{
    if (m_tiles.isEmpty()) {
        return;
    }
    FolderTile* tile = m_tiles[std::clamp(index, 0, static_cast<int>(m_tiles.size()) - 1)];
    tap(tile->folderId());
    m_scroll->ensureWidgetVisible(tile, 0, 0);
    // This follows the tap because a tile reports itself as focused only while it is highlighted.
    if (m_list->hasFocus()) {
        FolderTileAccessible::announceFocus(tile);
    }
}

// Returning true uses the key up; with false the list handles the event as usual, so Tab, for
// example, still moves the focus on.
bool FolderColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_list) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        repaintTiles(); // the focus ring
        if (const int current = currentIndex(); event->type() == QEvent::FocusIn && current >= 0) {
            FolderTileAccessible::announceFocus(m_tiles[current]);
        }
        // The list must still receive its own focus events.
        return false;
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const int current = currentIndex();
    switch (key->key()) {
    case Qt::Key_Up:
        moveTo(current - 1);
        return true;
    case Qt::Key_Down:
        moveTo(current + 1);
        return true;
    case Qt::Key_Home:
        moveTo(0);
        return true;
    case Qt::Key_End:
        moveTo(static_cast<int>(m_tiles.size()) - 1);
        return true;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The highlighted trash tile of a fresh screen is not selected yet: this selects it.
        moveTo(current);
        if (key->key() != Qt::Key_Space) {
            Q_EMIT entered();
        }
        return true;
    case Qt::Key_Menu:
        if (current >= 0) {
            m_tiles[current]->openPopupMenu();
        }
        return true;
    case Qt::Key_F10:
        // Only Shift alone counts as the modifier; plain F10 is left to the usual key handling.
        if (key->modifiers() == Qt::ShiftModifier && current >= 0) {
            m_tiles[current]->openPopupMenu();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void FolderColumn::tap(qint64 folderId)
{
    auto& state = VaultViewState::instance();
    // Both tests are needed: on a fresh screen the trash tile is highlighted though nothing is
    // selected, and tapping it must still select the trash.
    if (state.selectedFolder() && state.selectedFolderId() == folderId) {
        return;
    }
    for (const Folder& folder : state.folderList()) {
        if (folder.id == folderId) {
            state.setSelectedFolder(folder);
            return;
        }
    }
}

// Overlapping reloads are each counted, so the counter is 2 while two are running. It goes down on
// success and on failure, but only if the column still exists after the wait.
QCoro::Task<void> FolderColumn::reload()
{
    ++m_reloadsRunning;
    QPointer<FolderColumn> self(this);
    QList<Folder> folders;
    try {
        folders = co_await FolderRepository::listFolders();
    } catch (...) {
        if (self) {
            --m_reloadsRunning;
        }
        // Passed on to whoever awaits or started the reload; the state keeps its previous list.
        throw;
    }
    if (self) {
        --m_reloadsRunning;
    }
    // The list belongs to the vault screens, not to this column: it is kept even when the column
    // has gone meanwhile.
    VaultViewState::instance().setFolderList(std::move(folders));
}

QCoro::Task<void> FolderColumn::reloadAndReselect()
{
    co_await reload();
    auto& state = VaultViewState::instance();
    if (!state.selectedFolder()) {
        co_return;
    }
    // Read after the reload, so a folder selected while it was running is the one refreshed. From
    // here on only the shared state is used, never the column.
    const std::optional<qint64> id = state.selectedFolderId();
    for (const Folder& folder : state.folderList()) {
        if (folder.id == id) {
            state.setSelectedFolder(folder);
            co_return;
        }
    }
}

QCoro::Task<void> FolderColumn::onFolderCreated(qint64 folderId)
{
    QPointer<FolderColumn> self(this);
    // The reload has to come first, because tap() finds only folders that are in the state's list.
    // If it throws, nothing is selected and no animation plays.
    co_await reload();
    if (!self) {
        co_return;
    }
    tap(folderId);
    AnimationOverlay::play(this, DoneAnimation, kDoneSeconds);
}

FolderTile* FolderColumn::tileOf(qint64 folderId) const
{
    for (FolderTile* tile : m_tiles) {
        if (tile->folderId() == folderId) {
            return tile;
        }
    }
    return nullptr;
}

// Tiles are never updated in place: each holds its own copy of a folder, so a new list means new
// tiles.
void FolderColumn::rebuildTiles()
{
    for (FolderTile* tile : std::as_const(m_tiles)) {
        // Deletion waits for the event loop, so a tile whose handler is still running stays valid;
        // hiding takes the old tiles out of view and out of the layout until then.
        tile->hide();
        tile->deleteLater();
    }
    m_tiles.clear();
    int position = 0;
    for (const Folder& folder : VaultViewState::instance().folderList()) {
        // The parent must be the list, because tiles look at their parent's focus to draw the ring
        // and to report focus to screen readers.
        auto* tile = new FolderTile(folder, m_list);
        connect(tile, &FolderTile::tapped, this, &FolderColumn::tap);
        m_listLayout->insertWidget(position++, tile);
        m_tiles.append(tile);
    }
}

} // namespace kavira
