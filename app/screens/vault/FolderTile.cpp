/*
 * Draws one folder row and reports clicks on it. The tile keeps a copy of its folder but no
 * selection: it asks VaultViewState at each paint, so whoever changes the selection must have the
 * tiles repainted. A left click only emits tapped(), and the receiver decides what is selected.
 * The menus come from FolderMenus, and the "more" button exists only for folders with an id above
 * 0, so code using it tests the pointer first.
 */
#include "screens/vault/FolderTile.h"

#include "screens/vault/FolderBadge.h"
#include "screens/vault/FolderMenus.h"
#include "screens/vault/VaultColors.h"
#include "screens/vault/VaultViewState.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Theme.h"
#include "store/UnreadableFields.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace kavira {

namespace {
constexpr int kPadding = 12;
constexpr int kGap = 10;
constexpr int kMoreSide = 32;
} // namespace

FolderTile::FolderTile(const Folder& folder, QWidget* parent) : QWidget(parent), m_folder(folder)
{
    setObjectName(QStringLiteral("folderTile"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_folder.nameUnreadable ? UnreadableFields::tooltip() : m_folder.name.value_or(QString()));

    // A missing colour shows the default red, an unreadable one nothing (VaultColors).
    m_badge = new FolderBadge(m_folder.id, m_folder.color, m_folder.icon, FolderBadge::Size::Small, this);
    // Clicks on the badge fall through to the tile and count as taps on it.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badge->move(kPadding, (kHeight - m_badge->height()) / 2);

    if (hasMenus()) {
        m_more = new QToolButton(this);
        m_more->setObjectName(QStringLiteral("folderMore"));
        m_more->setFixedSize(kMoreSide, kMoreSide);
        m_more->setIconSize(QSize(20, 20));
        m_more->setIcon(Glyphs::icon(Glyph::MoreVert, Theme::instance().colors().onSurfaceVariant, 20));
        m_more->setCursor(Qt::PointingHandCursor);
        // The keyboard reaches the menu from the list (menu key, Shift+F10), not by a stop per tile.
        m_more->setFocusPolicy(Qt::NoFocus);
        m_more->setToolTip(translate(LocaleKey::MoreActions));
        m_more->setAccessibleName(translate(LocaleKey::MoreActions));
        connect(m_more, &QToolButton::clicked, this, [this] { openPopupMenu(); });
        // Only the button's icon has to be remade here; paintEvent() reads the theme colours each
        // time.
        connect(&Theme::instance(), &Theme::changed, this, [this] {
            m_more->setIcon(Glyphs::icon(Glyph::MoreVert, Theme::instance().colors().onSurfaceVariant, 20));
        });
    }
}

// A folder "Work" with no count gives "Work  [0]", and one without a name starts with the two
// spaces.
QString FolderTile::label() const
{
    return m_folder.name.value_or(QString()) + QStringLiteral("  [") +
           QString::number(m_folder.itemCount.value_or(0)) + QLatin1Char(']');
}

// With folder 5 selected only the tile with id 5 is highlighted; with nothing selected it is the
// tile with id -1.
bool FolderTile::isHighlighted() const
{
    const std::optional<qint64> selected = VaultViewState::instance().selectedFolderId();
    const bool anySelected = VaultViewState::instance().selectedFolder().has_value();
    return anySelected ? selected == m_folder.id : folderId() == -1;
}

QMenu* FolderTile::openContextMenu(const QPoint& globalPos)
{
    if (!hasMenus()) {
        return nullptr;
    }
    QMenu* menu = FolderMenus::contextMenu(m_folder, this);
    if (menu) {
        // popup() returns at once, so the caller receives the menu while it is open.
        menu->popup(globalPos);
    }
    return menu;
}

// Used by the button and by the list's menu keys; either way the menu opens at the button's lower
// left corner.
QMenu* FolderTile::openPopupMenu()
{
    if (!m_more) {
        return nullptr;
    }
    QMenu* menu = FolderMenus::popupMenu(m_folder, this);
    if (menu) {
        menu->popup(m_more->mapToGlobal(QPoint(0, m_more->height())));
    }
    return menu;
}

// The text starts at 12 + 30 + 10 = 52. In a tile 240 wide it ends at 240 - 6 - 32 - 4 = 198 with
// the button and at 228 without it. A very narrow tile gives width 0, not a negative one.
QRect FolderTile::textRect() const
{
    const int left = kPadding + FolderBadge::sideFor(FolderBadge::Size::Small) + kGap;
    const int right = m_more ? width() - kPadding / 2 - kMoreSide - 4 : width() - kPadding;
    return QRect(left, 0, qMax(0, right - left), kHeight);
}

void FolderTile::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_more) {
        // The tile has no layout, so the button is placed by hand: at width 240 it sits at x =
        // 202, y = 8, which is 4 pixels after the text area.
        m_more->move(width() - kPadding / 2 - kMoreSide, (kHeight - kMoreSide) / 2);
    }
}

void FolderTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& colors = Theme::instance().colors();
    const QRectF background = QRectF(rect()).adjusted(6, 2, -6, -2);
    if (isHighlighted()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.selection);
        painter.drawRoundedRect(background, 8, 8);
        // The list has the keyboard: the tile it is on wears the focus ring.
        if (parentWidget() && parentWidget()->hasFocus()) {
            // A 2 pixel pen is centred on its path, so moving the path in by 1 keeps the ring
            // inside the highlight.
            painter.setPen(QPen(colors.focusRing, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(background.adjusted(1, 1, -1, -1), 7, 7);
        }
    } else if (m_hovered) {
        QColor hover = colors.selection;
        // Scales the selection colour's own alpha, so hovering looks fainter than being selected.
        hover.setAlphaF(hover.alphaF() * 0.45);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(background, 8, 8);
    }

    // The name gives way to the count: "a very long na…  [12]".
    const QRect area = textRect();
    QFont font = this->font();
    font.setPixelSize(14);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString count =
        QStringLiteral("  [") + QString::number(m_folder.itemCount.value_or(0)) + QLatin1Char(']');
    // The count's width is set aside before the name is shortened: of 146 pixels with a count of
    // 30, the name gets 116. The metrics must come from the font the painter uses.
    const int countWidth = metrics.horizontalAdvance(count);
    const QString name = metrics.elidedText(m_folder.name.value_or(QString()), Qt::ElideRight,
                                            qMax(0, area.width() - countWidth));
    painter.setPen(colors.onSurface);
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, name + count);
}

void FolderTile::mousePressEvent(QMouseEvent* event)
{
    // Pressing any other button resets the flag, so only a left press can begin a tap.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void FolderTile::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the tile before the release is no tap.
    const bool tap =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tap) {
        Q_EMIT tapped(folderId());
    }
}

void FolderTile::contextMenuEvent(QContextMenuEvent* event)
{
    openContextMenu(event->globalPos());
    // Accepted even where there is no menu, so a right click on the trash tile does not go on to
    // the parent.
    event->accept();
}

void FolderTile::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void FolderTile::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace kavira
