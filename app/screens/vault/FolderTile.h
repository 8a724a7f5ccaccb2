#pragma once

#include "store/Folder.h"

#include <QWidget>

class QMenu;
class QToolButton;

namespace kavira {

class FolderBadge;

// One folder in the folder column: its small badge, "name  [count]" and, for real folders, the
// "more" button at the right end and a context menu on a right click (the trash and the no-folder
// tiles have neither). Highlighted while its folder is the selected one, and the trash tile while
// no folder is selected.
class FolderTile : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 48;

    explicit FolderTile(const Folder& folder, QWidget* parent = nullptr);

    const Folder& folder() const { return m_folder; }
    qint64 folderId() const { return m_folder.id.value_or(0); }
    bool hasMenus() const { return folderId() > 0; }
    // "name  [count]", a missing count as 0.
    QString label() const;
    bool isHighlighted() const;
    QToolButton* moreButton() const { return m_more; }

    // The context menu of the tile (nullptr for the trash and no-folder tiles); opened on a right click.
    QMenu* openContextMenu(const QPoint& globalPos);
    // The popup menu behind the "more" button (nullptr where there is none).
    QMenu* openPopupMenu();

Q_SIGNALS:
    void tapped(qint64 folderId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect textRect() const;

    Folder m_folder;
    FolderBadge* m_badge = nullptr;
    QToolButton* m_more = nullptr;
    bool m_pressed = false;
    bool m_hovered = false;
};

} // namespace kavira
