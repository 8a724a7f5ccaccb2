/*
 * Paints the rows of the entry list and turns mouse events on them into taps and menus. Both paint
 * and editorEvent find the record through the index's ItemListModel and take the glyph's place
 * from moreRect, so what is drawn and what reacts to a click agree. A tap leaves as the tapped
 * signal with the entry's id; a click on the glyph builds a menu through ItemMenus and pops it up.
 * Which tile is highlighted is read from VaultViewState, not from the view's own selection.
 */
#include "screens/vault/ItemTile.h"

#include "screens/vault/ItemBadge.h"
#include "screens/vault/ItemListModel.h"
#include "screens/vault/ItemMenus.h"
#include "screens/vault/VaultColors.h"
#include "screens/vault/VaultViewState.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Theme.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace kavira {

namespace {
constexpr int kPadding = 12;
constexpr int kGap = 12;
constexpr int kTitlePx = 14;
constexpr int kLoginPx = 12;

const ItemListModel* listModel(const QModelIndex& index)
{
    return qobject_cast<const ItemListModel*>(index.model());
}
} // namespace

ItemTile::ItemTile(QObject* parent) : QStyledItemDelegate(parent) {}

QRect ItemTile::moreRect(const QRect& tile)
{
    // QRect::right() is left + width - 1, hence the + 1. A tile at 0,0 of 240 x 60 has right 239,
    // so the square starts at 239 - 6 - 32 + 1 = 202 and ends at 233, leaving 6 px free; its top
    // is (60 - 32) / 2 = 14.
    return QRect(tile.right() - kPadding / 2 - kMoreSide + 1, tile.top() + (tile.height() - kMoreSide) / 2,
                 kMoreSide, kMoreSide);
}

QSize ItemTile::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The width follows the view; 240 serves only while the option carries no width yet.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 240, kHeight);
}

void ItemTile::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ItemListModel* model = listModel(index);
    // An index of another model, such as a proxy, or a row past the end paints nothing.
    if (!model || index.row() >= model->rowCount()) {
        return;
    }
    const VaultItem& item = model->itemAt(index.row());
    const ThemeColors& colors = Theme::instance().colors();
    const QRect tile = option.rect;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF background = QRectF(tile).adjusted(6, 2, -6, -2);
    // An entry without an id can't be the selected one, even if the state has no selection.
    const bool selected = item.id && *item.id == VaultViewState::instance().selectedItemId();
    if (selected || (option.state & QStyle::State_MouseOver)) {
        QColor fill = colors.selection;
        if (!selected) {
            // Hovering uses the selection colour at 45 % of its opacity, so it can't be mistaken
            // for the selected tile.
            fill.setAlphaF(fill.alphaF() * 0.45);
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(background, 8, 8);
    }
    // The entry the keyboard is on, while the list has the focus.
    if (option.state & QStyle::State_HasFocus) {
        // A 2 px pen is centred on its path. Moving the path in by 1 px keeps the ring within the
        // background, and the radius shrinks from 8 to 7 to stay parallel to it.
        painter->setPen(QPen(colors.focusRing, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(background.adjusted(1, 1, -1, -1), 7, 7);
    }

    const int badgeSide = ItemBadge::sideFor(ItemBadge::Size::Small);
    const QRect badge(tile.left() + kPadding, tile.top() + (tile.height() - badgeSide) / 2, badgeSide,
                      badgeSide);
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    ItemBadge::paint(*painter, badge, VaultColors::colourOf(item.color), item.icon.value_or(QString()),
                     ItemBadge::Size::Small, dpr);

    const QRect more = moreRect(tile);
    const int textLeft = badge.right() + 1 + kGap;
    // With a badge of, say, 36 px in a tile 240 px wide, the text starts at 47 + 1 + 12 = 60 and
    // gets 202 - 4 - 60 = 138 px. A very narrow tile gives 0 instead of a negative width.
    const int textWidth = qMax(0, more.left() - 4 - textLeft);

    QFont titleFont = option.font;
    titleFont.setPixelSize(kTitlePx);
    titleFont.setWeight(QFont::DemiBold);
    QFont loginFont = option.font;
    loginFont.setPixelSize(kLoginPx);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics loginMetrics(loginFont);
    const int lineGap = 3;
    // The two lines are centred as one block, whatever heights the font gives them.
    const int blockHeight = titleMetrics.height() + lineGap + loginMetrics.height();
    const int top = tile.top() + (tile.height() - blockHeight) / 2;

    painter->setFont(titleFont);
    painter->setPen(colors.onSurface);
    painter->drawText(QRect(textLeft, top, textWidth, titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(item.name.value_or(QString()), Qt::ElideRight, textWidth));
    painter->setFont(loginFont);
    painter->setPen(colors.onSurfaceVariant);
    painter->drawText(
        QRect(textLeft, top + titleMetrics.height() + lineGap, textWidth, loginMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        loginMetrics.elidedText(item.loginName.value_or(QString()), Qt::ElideRight, textWidth));

    painter->setFont(Glyphs::font(20));
    painter->setPen(colors.onSurfaceVariant);
    painter->drawText(more, Qt::AlignCenter, Glyphs::text(Glyph::MoreVert));
    painter->restore();
}

bool ItemTile::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                           const QModelIndex& index)
{
    const ItemListModel* model = listModel(index);
    if (!model || index.row() >= model->rowCount()) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        // Taps act on release; the list keeps no selection of its own.
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    }
    if (event->type() != QEvent::MouseButtonRelease) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Letting go of the button outside the tile cancels the tap.
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint())) {
        return false;
    }
    // A copy, because a reference into the model would end with the next reset, which a menu or a
    // receiver of the signals could bring about.
    const VaultItem item = model->itemAt(index.row());
    auto* list = const_cast<QWidget*>(option.widget);
    if (moreRect(option.rect).contains(mouse->position().toPoint())) {
        // Tile rectangles are in the coordinates of the list's viewport.
        auto* view = qobject_cast<QAbstractItemView*>(list);
        QWidget* anchor = view ? view->viewport() : list;
        const QRect more = moreRect(option.rect);
        const QPoint below =
            anchor ? anchor->mapToGlobal(more.bottomLeft()) : mouse->globalPosition().toPoint();
        if (QMenu* menu = openPopupMenu(item, list, below)) {
            Q_EMIT popupMenuOpened(menu);
        }
        // The click counts as handled even if no menu came up, so it never turns into a tap.
        return true;
    }
    if (item.id) {
        Q_EMIT tapped(*item.id);
    }
    return true;
}

QMenu* ItemTile::openContextMenu(const VaultItem& item, QWidget* list, std::function<void()> tap,
                                 const QPoint& globalPos)
{
    QMenu* menu = ItemMenus::contextMenu(item, list, std::move(tap));
    if (menu) {
        // popup returns at once, so the caller gets the menu while it is still open.
        menu->popup(globalPos);
    }
    return menu;
}

QMenu* ItemTile::openPopupMenu(const VaultItem& item, QWidget* list, const QPoint& globalPos)
{
    QMenu* menu = ItemMenus::popupMenu(item, list);
    if (menu) {
        menu->popup(globalPos);
    }
    return menu;
}

} // namespace kavira
