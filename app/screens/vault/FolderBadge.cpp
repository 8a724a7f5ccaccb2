/*
 * Paints a square folder badge: a tinted folder picture with an optional icon text on top, or a
 * single blue glyph for the trash (id -1) and for no folder (id 0). The setters store the state,
 * refresh the accessible name and schedule a repaint; painting then reads only that state. The
 * size is fixed at construction.
 */
#include "screens/vault/FolderBadge.h"

#include "screens/vault/VaultColors.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Pictures.h"

#include <QPainter>

namespace kavira {

namespace {
constexpr QRgb kPseudoFolderBlue = 0xFF2196F3;
}

FolderBadge::FolderBadge(std::optional<qint64> folderId, const std::optional<QString>& colour,
                         const std::optional<QString>& icon, Size size, QWidget* parent)
    : QWidget(parent), m_size(size)
{
    setFixedSize(sideFor(size), sideFor(size));
    setFolder(folderId, colour, icon);
}

void FolderBadge::setFolder(std::optional<qint64> folderId, const std::optional<QString>& colour,
                            const std::optional<QString>& icon)
{
    m_folderId = folderId;
    m_colour = VaultColors::colourOf(colour);
    // A missing icon becomes an empty string, which paintEvent takes as a plain folder with
    // nothing drawn over it.
    m_icon = icon.value_or(QString());
    nameForScreenReaders();
    update();
}

void FolderBadge::nameForScreenReaders()
{
    // The trash and no-folder badges stand for those folders; a folder's badge shows its icon.
    if (m_folderId == -1) {
        setAccessibleName(translate(LocaleKey::Trash));
    } else if (m_folderId == 0) {
        setAccessibleName(translate(LocaleKey::NoFolder));
    } else {
        // With no icon, trimming drops the separator space left at the end.
        setAccessibleName((translate(LocaleKey::FolderIcon) + QLatin1Char(' ') + m_icon).trimmed());
    }
}

// Leaves the folder id alone, so on a badge with id -1 or 0 the new colour and icon don't show.
void FolderBadge::setPreview(const QColor& colour, const QString& icon)
{
    m_colour = colour;
    m_icon = icon;
    nameForScreenReaders();
    update();
}

void FolderBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = sideFor(m_size);
    const QRect square(0, 0, side, side);
    // An empty id equals neither number, so a badge without an id is drawn as an ordinary folder.
    if (m_folderId == -1 || m_folderId == 0) {
        painter.setFont(Glyphs::font(side));
        painter.setPen(QColor::fromRgba(kPseudoFolderBlue));
        painter.drawText(square, Qt::AlignCenter,
                         Glyphs::text(m_folderId == -1 ? Glyph::Delete : Glyph::FolderOff));
        return;
    }
    painter.drawPixmap(square, Pictures::tinted(QStringLiteral("resource/images/folder.png"), side, m_colour,
                                                devicePixelRatioF()));
    if (!m_icon.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(m_size == Size::Large ? 36 : 18);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // Moving the whole square shifts the centred icon down by 4 px on a large badge, otherwise
        // 2.
        painter.drawText(square.translated(0, m_size == Size::Large ? 4 : 2), Qt::AlignCenter, m_icon);
    }
}

} // namespace kavira
