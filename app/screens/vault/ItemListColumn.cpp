/*
 * Shows the selected folder's entries under a header and keeps them current. Folder, search text
 * and bus events all lead to load, which filters the kept listing or queries the store again;
 * showFiltered then puts the result into VaultViewState. At most one chain of queries runs at a
 * time, and loads that come meanwhile wait for it or ask it for another round. A tap opens the
 * detail page and sets the selected id in the shared state, whose signal brings the keyboard
 * position and the repaint back here.
 */
#include "screens/vault/ItemListColumn.h"

#include "screens/vault/FolderBadge.h"
#include "screens/vault/ItemListModel.h"
#include "screens/vault/ItemListRelease.h"
#include "screens/vault/ItemTile.h"
#include "screens/vault/RightPane.h"
#include "screens/vault/VaultViewState.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/Theme.h"
#include "store/ItemRepository.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include <utility>

namespace kavira {

ItemListColumn::ItemListColumn(RightPane& pane, QWidget* parent) : QWidget(parent), m_pane(pane)
{
    setObjectName(QStringLiteral("itemListColumn"));

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("itemListHeader"));
    m_header->setFixedHeight(kHeaderHeight);
    m_headerBadge =
        new FolderBadge(std::nullopt, std::nullopt, std::nullopt, FolderBadge::Size::Small, m_header);
    m_headerName = new QLabel(m_header);
    m_headerName->setObjectName(QStringLiteral("itemListHeaderName"));
    QFont headerFont = m_headerName->font();
    headerFont.setPixelSize(16);
    headerFont.setWeight(QFont::DemiBold);
    m_headerName->setFont(headerFont);
    m_headerName->setMinimumWidth(0);
    // The label takes the width the layout gives it, whatever its text. A long name therefore
    // cannot widen the column, and setting a shortened text does not change the width it was
    // measured for.
    m_headerName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_headerName->installEventFilter(this);
    auto* headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(12, 0, 12, 0);
    headerLayout->setSpacing(10);
    headerLayout->addWidget(m_headerBadge);
    headerLayout->addWidget(m_headerName, 1);

    m_model = new ItemListModel(this);
    m_tile = new ItemTile(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("itemList"));
    m_list->setAccessibleName(translate(QStringLiteral("item_list")));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_tile);
    // The view may then measure one row for all, which keeps long lists quick; it holds only while
    // the delegate gives every row the same size.
    m_list->setUniformItemSizes(true);
    // The view keeps no selection of its own. The selected entry is the id in VaultViewState, and
    // the view's current index just follows it for the keyboard.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->installEventFilter(this);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListView::customContextMenuRequested, this,
            [this](const QPoint& pos) { openContextMenuAt(pos); });
    connect(m_tile, &ItemTile::tapped, this, &ItemListColumn::tap);
    // Enter on the entry the keyboard is on.
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.row() < m_model->rowCount()) {
            if (const std::optional<qint64> id = m_model->itemAt(index.row()).id) {
                tap(*id);
            }
        }
    });
    // A new list keeps the keyboard on the selected entry.
    connect(m_model, &QAbstractItemModel::modelReset, this, &ItemListColumn::followSelectedItem);

    m_newItem = new QPushButton(translate(QStringLiteral("new_item")), this);
    m_newItem->setObjectName(QStringLiteral("newItemButton"));
    m_newItem->setCursor(Qt::PointingHandCursor);
    const auto paintIcon = [this] {
        m_newItem->setIcon(Glyphs::icon(Glyph::Add, Theme::instance().colors().primary, 20));
    };
    paintIcon();
    connect(&Theme::instance(), &Theme::changed, this, paintIcon);
    connect(m_newItem, &QPushButton::clicked, this, &ItemListColumn::startNewItem);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_list, 1);
    layout->addSpacing(8);
    layout->addWidget(m_newItem, 0, Qt::AlignHCenter);

    auto& state = VaultViewState::instance();
    connect(&state, &VaultViewState::selectedFolderChanged, this, [this] {
        refreshHeader();
        startLoad(false);
    });
    connect(&state, &VaultViewState::folderListChanged, this, &ItemListColumn::refreshHeader);
    connect(&state, &VaultViewState::searchTextChanged, this, [this] { startLoad(false); });
    connect(&state, &VaultViewState::selectedItemIdChanged, this, [this] {
        followSelectedItem();
        // A new selected id does not alter the model, so the view would not repaint the old and
        // new rows by itself.
        m_list->viewport()->update();
    });
    // The signals connected above tell only of later changes; the present folder is taken over
    // here.
    refreshHeader();
    subscribe();
    // Opened again (after a lock), the kept list shows at once; this brings it up to date.
    startLoad(false);
}

// Events that mean the stored entries changed force a new query, unlike a change of folder or
// text, for which a kept listing may do. A request to edit only moves the selection.
void ItemListColumn::subscribe()
{
    auto& bus = EventBus::instance();
    m_subscriptions.push_back(bus.subscribe<ItemCreated>(this, [this](const ItemCreated& event) {
        startGuarded(QStringLiteral("item created"), onItemCreated(event.itemId));
    }));
    m_subscriptions.push_back(
        bus.subscribe<ItemsChanged>(this, [this](const ItemsChanged&) { startLoad(true); }));
    m_subscriptions.push_back(bus.subscribe<EditItemRequested>(this, [](const EditItemRequested& event) {
        VaultViewState::instance().setSelectedItemId(event.itemId);
    }));
    m_subscriptions.push_back(
        bus.subscribe<ItemStatusChanged>(this, [this](const ItemStatusChanged&) { startLoad(true); }));
    m_subscriptions.push_back(
        bus.subscribe<SyncApplied>(this, [this](const SyncApplied&) { startLoad(true); }));
}

void ItemListColumn::startLoad(bool forced)
{
    startGuarded(QStringLiteral("item list"), load(forced));
}

void ItemListColumn::startNewItem()
{
    guardedCall(QStringLiteral("new item"), [this] {
        // -1 stands for no entry, so no listed entry stays selected beside the empty form.
        VaultViewState::instance().setSelectedItemId(-1);
        m_pane.showNewEditor();
    });
}

// An entry that is not in the list, for instance one the search left out, gives a negative row,
// and the current index stays as it is.
void ItemListColumn::followSelectedItem()
{
    const int row = m_model->rowOf(VaultViewState::instance().selectedItemId());
    if (row >= 0) {
        m_list->setCurrentIndex(m_model->index(row));
    }
}

// The detail page is asked for even when the entry is already selected: a tap on it must also lead
// there from another page. The id is set only when it differs.
void ItemListColumn::tap(qint64 itemId)
{
    m_pane.showDetail();
    auto& state = VaultViewState::instance();
    if (state.selectedItemId() != itemId) {
        state.setSelectedItemId(itemId);
    }
}

// The match is case sensitive, and an entry without a title matches no search text. With the
// titles "Mail", "Bank mail" and "bank", the text "Bank" keeps only the second; "ail" keeps the
// first two, in their order.
QList<VaultItem> ItemListColumn::filtered(const QList<VaultItem>& items, const QString& text)
{
    if (text.isEmpty()) {
        // Returning the list itself shares its data, so no entry is copied.
        return items;
    }
    // Entries are copied only when some are left out: a text that every title holds keeps the
    // list itself.
    QList<qsizetype> matches;
    matches.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const std::optional<QString>& title = items[i].name;
        if (title && title->contains(text, Qt::CaseSensitive)) {
            matches.append(i);
        }
    }
    if (matches.size() == items.size()) {
        return items;
    }
    QList<VaultItem> kept;
    kept.reserve(matches.size());
    for (const qsizetype i : std::as_const(matches)) {
        kept.append(items[i]);
    }
    return kept;
}

// Completes once the list is as current as this call asked for. A load for the folder already
// listed needs no query unless forced; otherwise it starts a listing, or waits for the one that is
// running.
QCoro::Task<void> ItemListColumn::load(bool forced)
{
    auto& state = VaultViewState::instance();
    if (forced) {
        // Both marks are needed: the first rules out the kept listing, the second makes the list
        // on screen count as not shown.
        m_listingStale = true;
        m_loadedFolderId.reset();
    }
    const std::optional<qint64> folderId = state.selectedFolderId();
    if (!folderId) {
        // With no folder selected nothing is queried, and the last list stays in the state.
        co_return;
    }
    const bool shown = m_loadedFolderId == folderId && m_loadedText == state.searchText();
    if (m_listingFolderId == folderId && !m_listingStale) {
        // The kept listing is this folder's and nothing said it changed: filtered here, no query.
        if (!shown) {
            showFiltered();
        }
        co_return;
    }
    if (m_listingActive) {
        // The running listing serves this load unless it is for another folder or older than the
        // change that forced this one: then one more listing follows it. Meanwhile a new text
        // filters the listing kept of this folder, so typing never waits for a query.
        if (forced || m_runningFolderId != folderId) {
            // A flag and not a count: five changes during one query cause one further query, not
            // five, since that one starts after all of them.
            m_listAgain = true;
        }
        if (m_listingFolderId == folderId && !shown && !forced) {
            showFiltered();
        }
        // The signal comes after the last round, so a caller such as onItemCreated goes on only
        // when the round it asked for is over.
        auto settled = qCoro(this, &ItemListColumn::listingSettled);
        co_await settled;
        co_return;
    }
    co_await listUntilCurrent();
}

// Entered only while no listing is active. Each round reads the selected folder anew: if folder 7
// is being listed when folder 9 is selected, load sets m_listAgain, the result for 7 is put aside,
// and the next round lists 9.
QCoro::Task<void> ItemListColumn::listUntilCurrent()
{
    auto& state = VaultViewState::instance();
    QPointer<ItemListColumn> self(this);
    m_listingActive = true;
    ++m_listingsRunning;
    // The marks are reset before the signal, so that a load resumed by it finds no listing active
    // and can start its own.
    const auto settle = [this] {
        m_listingActive = false;
        m_runningFolderId.reset();
        --m_listingsRunning;
        Q_EMIT listingSettled();
    };
    try {
        do {
            // Cleared before the query starts; a request that comes while it runs is then kept for
            // the loop's condition.
            m_listAgain = false;
            const std::optional<qint64> folderId = state.selectedFolderId();
            if (!folderId) {
                break;
            }
            m_runningFolderId = folderId;
            m_listingStale = false; // until a forced load comes while this listing runs
            ++m_listingsStarted;
            auto listing = ItemRepository::listShownItems(*folderId);
            QList<VaultItem> items = co_await listing;
            // The column is gone, and with it the marks and the signal, so settle must not run.
            if (!self) {
                co_return;
            }
            // Shown unless another folder was selected meanwhile: it is at least as new as the
            // list on screen, even when an event already asked for the next one.
            if (state.selectedFolderId() == folderId) {
                // The new listing takes the old one's place, and the old one is handed on for
                // release instead of being freed in the middle of this step.
                ItemListRelease::later(std::exchange(m_listing, std::move(items)));
                m_listingFolderId = folderId;
                showFiltered();
            } else {
                ItemListRelease::later(std::move(items));
            }
        } while (m_listAgain);
    } catch (...) {
        // After a failure the marks must still be reset. Otherwise m_listingActive would stay
        // true, and later loads would wait for a signal that nobody sends. The error then goes on
        // to the caller that started the listing.
        if (self) {
            settle();
        }
        throw;
    }
    settle();
}

// Filters the kept listing without touching it, so clearing the search brings all entries back
// without a query. The folder and text are noted before the list is handed over; load compares
// them to tell whether the screen is up to date.
void ItemListColumn::showFiltered()
{
    auto& state = VaultViewState::instance();
    const QString text = state.searchText();
    m_loadedFolderId = m_listingFolderId;
    m_loadedText = text;
    state.setItemList(filtered(m_listing, text));
}

QCoro::Task<void> ItemListColumn::onItemCreated(qint64 itemId)
{
    // The column may be destroyed during the load. The tap waits for the load so that the new
    // entry can already have a row when it becomes the selected one.
    QPointer<ItemListColumn> self(this);
    co_await load(true);
    if (!self) {
        co_return;
    }
    tap(itemId);
}

// Takes a position in the viewport's coordinates and returns null where there is no row. The entry
// is copied and the callback holds a guarded pointer with the id, because the list may be
// reloaded, or the column destroyed, while the menu is open.
QMenu* ItemListColumn::openContextMenuAt(const QPoint& viewportPos)
{
    const QModelIndex index = m_list->indexAt(viewportPos);
    if (!index.isValid()) {
        return nullptr;
    }
    const VaultItem item = m_model->itemAt(index.row());
    QPointer<ItemListColumn> self(this);
    const qint64 id = item.id.value_or(-1);
    return ItemTile::openContextMenu(
        item, m_list,
        [self, id] {
            if (self) {
                self->tap(id);
            }
        },
        m_list->viewport()->mapToGlobal(viewportPos));
}

void ItemListColumn::refreshHeader()
{
    auto& state = VaultViewState::instance();
    if (!state.selectedFolder()) {
        // Without a folder the kept name is cleared too, or a later resize would write the old one
        // back into the label.
        m_headerBadge->hide();
        m_headerText.clear();
        m_headerName->clear();
        return;
    }
    // The selected folder as the latest list shows it (a rename shows at once), else as selected.
    Folder shown = *state.selectedFolder();
    for (const Folder& folder : state.folderList()) {
        if (folder.id == shown.id) {
            shown = folder;
            break;
        }
    }
    m_headerBadge->setFolder(shown.id, shown.color, shown.icon);
    m_headerBadge->show();
    m_headerText = shown.name.value_or(QString());
    elideHeaderName();
}

// The menu key and Shift+F10 open the current row's menu as a right click would, and are consumed.
// F10 counts only with Shift as its sole modifier. The label's resize is only observed, and the
// event goes on.
bool ItemListColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool menuKey = key->key() == Qt::Key_Menu ||
                             (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
        const QModelIndex current = m_list->currentIndex();
        if (menuKey && current.isValid()) {
            // visualRect is in viewport coordinates, as openContextMenuAt expects.
            openContextMenuAt(m_list->visualRect(current).center());
            return true;
        }
    }
    if (watched == m_headerName && event->type() == QEvent::Resize) {
        elideHeaderName();
    }
    return QWidget::eventFilter(watched, event);
}

void ItemListColumn::elideHeaderName()
{
    // A long name ends in an ellipsis; the whole name is in the tooltip.
    const int room = qMax(0, m_headerName->width());
    // Shortened from the kept full name, not from the label's own text: once "Household" has
    // become "House…", a wider label could not get the lost letters back.
    m_headerName->setText(m_headerName->fontMetrics().elidedText(m_headerText, Qt::ElideRight, room));
    m_headerName->setToolTip(m_headerText);
}

} // namespace kavira
