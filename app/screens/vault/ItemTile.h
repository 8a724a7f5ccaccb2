#pragma once

#include "store/VaultItem.h"

#include <QStyledItemDelegate>

#include <functional>

class QMenu;

namespace kavira {

// One entry of the entry list, painted (not a widget: a folder may hold ten thousand entries):
// the small entry badge, the title and the login name one under the other, each cut with an
// ellipsis, and the "more" glyph at the right end. The tile of the selected entry is highlighted.
// A left click on the "more" glyph opens the entry's popup menu, anywhere else it is a tap; the
// list's right click opens the context menu (openContextMenu).
class ItemTile : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kHeight = 60;
    static constexpr int kMoreSide = 32;

    explicit ItemTile(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where the "more" glyph of a tile lies.
    static QRect moreRect(const QRect& tile);
    // The menus of one entry; "View" in the context menu runs tap.
    static QMenu* openContextMenu(const VaultItem& item, QWidget* list, std::function<void()> tap,
                                  const QPoint& globalPos);
    static QMenu* openPopupMenu(const VaultItem& item, QWidget* list, const QPoint& globalPos);

Q_SIGNALS:
    void tapped(qint64 itemId);
    // The popup menu was opened for an entry (tests follow it).
    void popupMenuOpened(QMenu* menu);
};

} // namespace kavira
