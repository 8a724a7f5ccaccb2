#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>

namespace kavira {

// A folder's symbol: the trash glyph for the trash (-1), the no-folder glyph for entries in no
// folder (0), otherwise the folder picture in the folder's colour with its icon character on it.
class FolderBadge : public QWidget
{
    Q_OBJECT

public:
    enum class Size
    {
        Small,
        Large
    };

    FolderBadge(std::optional<qint64> folderId, const std::optional<QString>& colour,
                const std::optional<QString>& icon, Size size, QWidget* parent = nullptr);

    void setFolder(std::optional<qint64> folderId, const std::optional<QString>& colour,
                   const std::optional<QString>& icon);
    // The colour and icon drawn, as already resolved colour (previews of unsaved choices).
    void setPreview(const QColor& colour, const QString& icon);

    static int sideFor(Size size) { return size == Size::Large ? 60 : 30; }
    QColor drawnColour() const { return m_colour; }
    QString drawnIcon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void nameForScreenReaders();
    std::optional<qint64> m_folderId;
    QColor m_colour;
    QString m_icon;
    Size m_size;
};

} // namespace kavira
