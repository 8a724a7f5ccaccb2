/*
 * Lays out the search bar above the split of entry list and right pane, and ties them to the
 * shared VaultViewState. Typed text goes into that state and not to the list directly; the list
 * column listens there. Events on the bus open the entry editor or close a page whose entry
 * changed status, until stopListening cancels them. The editor path loads the entry first and
 * shows the page last, because the page fills itself from the shared state.
 */
#include "screens/vault/ItemArea.h"

#include "screens/vault/ItemListColumn.h"
#include "screens/vault/RightPane.h"
#include "screens/vault/SplitLayout.h"
#include "screens/vault/VaultViewState.h"
#include "session/AppState.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/PageStack.h"
#include "shell/ui/Theme.h"
#include "store/ItemRepository.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QVBoxLayout>

namespace kavira {

ItemArea::ItemArea(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("itemArea"));

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("searchBar"));
    m_bar->setFixedHeight(kBarHeight);
    m_leading = new QWidget(m_bar);
    // Takes no room until setLeadingSpace widens it; the search box then starts further right.
    m_leading->setFixedWidth(0);
    m_search = new QLineEdit(m_bar);
    m_search->setObjectName(QStringLiteral("searchBox"));
    m_search->setPlaceholderText(translate(QStringLiteral("search_vault")));
    m_search->setAccessibleName(translate(QStringLiteral("search_vault")));
    m_search->setFixedHeight(kSearchHeight);
    m_search->setMaximumWidth(kSearchWidth);
    m_search->setMinimumWidth(120);
    // 500 wide where there is room; narrower where there is not.
    m_search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Lets eventFilter see the box's keys before the box does.
    m_search->installEventFilter(this);
    auto* magnifier = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    magnifier->setText(translate(QStringLiteral("search_vault")));
    const auto paintMagnifier = [magnifier] {
        magnifier->setIcon(Glyphs::icon(Glyph::Search, Theme::instance().colors().onSurfaceVariant, 20));
    };
    paintMagnifier();
    // The colour is painted into the icon, so a theme change needs a new picture.
    connect(&Theme::instance(), &Theme::changed, this, paintMagnifier);
    auto* barLayout = new QHBoxLayout(m_bar);
    // The margins fit the fixed heights: 5 above, 32 for the box and 5 below make the bar's 42.
    barLayout->setContentsMargins(12, 5, 12, 5);
    barLayout->setSpacing(0);
    barLayout->addWidget(m_leading);
    barLayout->addWidget(m_search, 1);
    barLayout->addStretch(0);

    auto& state = VaultViewState::instance();
    // A search kept from before a lock is still in force: the box shows it.
    m_search->setText(state.searchText());
    connect(m_search, &QLineEdit::textChanged, this,
            [](const QString& text) { VaultViewState::instance().setSearchText(text); });

    // The pane comes first because the list column takes a reference to it, and the split takes
    // both.
    m_pane = new RightPane;
    m_list = new ItemListColumn(*m_pane);
    m_split = new SplitLayout(m_list, m_pane, kSplitThreshold, kListWidth, this);
    m_split->setHandleTop(4);
    m_split->setHandleName(translate(QStringLiteral("show_items")));
    // An entry page that opens, or another folder, puts the drawer away.
    connect(m_pane, &RightPane::routeChanged, m_split, &SplitLayout::closeDrawer);
    // A saved or cancelled editor gives the keyboard back to the entries (where the edited entry
    // is still selected), not to the search box above; where the list is put away, Qt decides.
    connect(m_pane, &RightPane::focusReleased, this, [this] {
        if (m_list->list()->isVisible()) {
            m_list->list()->setFocus(Qt::OtherFocusReason);
        }
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    auto* rule = new QWidget(this);
    rule->setObjectName(QStringLiteral("searchBarRule"));
    rule->setFixedHeight(1);
    // A plain child widget does not fill its own background; without this the palette colour set
    // below would not show.
    rule->setAutoFillBackground(true);
    const auto paintRule = [rule] {
        QPalette palette = rule->palette();
        palette.setColor(QPalette::Window, Theme::instance().colors().outlineVariant);
        rule->setPalette(palette);
    };
    paintRule();
    connect(&Theme::instance(), &Theme::changed, rule, paintRule);
    layout->addWidget(rule);
    layout->addWidget(m_split, 1);

    m_editRequested =
        EventBus::instance().subscribe<EditItemRequested>(this, [this](const EditItemRequested& event) {
            // Started without waiting: the bus handler returns while the entry is still being
            // read.
            startGuarded(QStringLiteral("edit item"), editItem(event.itemId));
        });
    m_statusChanged = EventBus::instance().subscribe<ItemStatusChanged>(
        this, [this](const ItemStatusChanged& event) { itemStatusChanged(event.itemId); });
}

bool ItemArea::eventFilter(QObject* watched, QEvent* event)
{
    // Clearing the box emits textChanged, which empties the shared search text as well. The key
    // press is consumed only when there was text; with an empty box Escape goes on to whatever
    // else handles it.
    if (watched == m_search && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !m_search->text().isEmpty()) {
        m_search->clear();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ItemArea::stopListening()
{
    m_editRequested.cancel();
    m_statusChanged.cancel();
    m_list->stopListening();
}

void ItemArea::setLeadingSpace(int pixels)
{
    m_leading->setFixedWidth(pixels);
}

// The area can be destroyed while the entry is read, so no member is touched after the wait until
// the pointer has been checked.
QCoro::Task<void> ItemArea::editItem(qint64 itemId)
{
    QPointer<ItemArea> self(this);
    std::optional<VaultItem> item = co_await ItemRepository::getItem(itemId);
    if (!self) {
        co_return;
    }
    // Everything the editor reads must be in place before showEditor: it fills its form from
    // editedItem, and on saving it takes a set change flag as a reason to give the attachment a
    // new time. A flag left from an earlier edit would mark this entry's attachment as changed.
    VaultViewState::instance().setEditedItem(std::move(item));
    AppState::instance().pictureChanged = false;
    AppState::instance().audioChanged = false;
    m_pane->showEditor();
}

// The two pages find their entry in different places: the editor by editedItem, the detail page by
// the selected id. A status change of an entry that the open page does not show leaves the pane as
// it is.
void ItemArea::itemStatusChanged(qint64 itemId)
{
    auto& state = VaultViewState::instance();
    if (m_pane->currentRoute() == RightPane::EditRoute && state.editedItem() &&
        state.editedItem()->id == itemId) {
        m_pane->backToEmpty();
    }
    if (m_pane->currentRoute() == RightPane::DetailRoute && state.selectedItemId() == itemId) {
        m_pane->backToEmpty();
    }
}

} // namespace kavira
