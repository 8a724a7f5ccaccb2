/*
 * Shows an entry's picture as a heading line with a glyph or buttons and the scaled picture below.
 * The bytes from setPicture() are kept undecoded; refresh() derives from them and the fixed form
 * what is visible, then decodes and scales. The constructor, a new picture and a screen change all
 * end in refresh(), so visibility is decided in one place. The buttons only emit signals, and the
 * row changes once setPicture() is called again.
 */
#include "screens/vault/PictureRow.h"

#include "screens/vault/DetailGlyphs.h"
#include "screens/vault/GlyphButton.h"
#include "shell/TextTable.h"
#include "shell/ui/FocusHandover.h"
#include "shell/ui/Glyphs.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace kavira {

PictureRow::PictureRow(AttachmentRowForm form, QWidget* parent) : QWidget(parent), m_form(form)
{
    setObjectName(QStringLiteral("pictureRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(QStringLiteral("divider"));
    column->addWidget(divider);

    auto* line = new QHBoxLayout;
    auto* glyph = new QLabel(Glyphs::text(DetailGlyph::Picture), this);
    glyph->setFont(Glyphs::font(22));
    glyph->setStyleSheet(QStringLiteral("color: #2196F3;"));
    m_glyph = glyph;
    line->addWidget(glyph);
    auto* label = new QLabel(translate(QStringLiteral("image")), this);
    label->setObjectName(QStringLiteral("rowLabel"));
    line->addWidget(label);
    line->addStretch(1);
    m_new = new GlyphButton(DetailGlyph::Add, translate(QStringLiteral("new")), this);
    m_edit = new GlyphButton(DetailGlyph::Edit, translate(QStringLiteral("edit")), this);
    m_delete = new GlyphButton(DetailGlyph::Trash, translate(QStringLiteral("delete")), this);
    line->addWidget(m_new);
    line->addWidget(m_edit);
    line->addWidget(m_delete);
    column->addLayout(line);

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("picture"));
    m_picture->setAccessibleName(translate(QStringLiteral("image")));
    column->addWidget(m_picture, 0, Qt::AlignLeft);

    connect(m_new, &QToolButton::clicked, this, &PictureRow::newPressed);
    connect(m_edit, &QToolButton::clicked, this, &PictureRow::editPressed);
    connect(m_delete, &QToolButton::clicked, this, &PictureRow::deletePressed);
    // Comes last because refresh() uses the glyph, the three buttons and the label made above.
    refresh();
}

void PictureRow::setPicture(const std::optional<QByteArray>& bytes)
{
    m_bytes = bytes;
    refresh();
}

void PictureRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The scaled pixmap fits one pixel ratio, so another screen needs it made again from the
    // bytes.
    if (event->type() == QEvent::ScreenChangeInternal) {
        refresh();
    }
}

void PictureRow::refresh()
{
    const bool editable = m_form == AttachmentRowForm::Editable;
    // True also for bytes that do not decode: the editable form then still offers edit and delete,
    // with no picture below.
    const bool has = m_bytes.has_value();
    const FocusHandover focus({m_new, m_edit, m_delete});
    setVisible(has || editable);
    m_glyph->setVisible(has && !editable);
    m_new->setVisible(editable && !has);
    m_edit->setVisible(editable && has);
    m_delete->setVisible(editable && has);
    // Comes after the visibility changes, since Qt moves the focus when a focused button is
    // hidden; at most one of these two is visible.
    focus.handOver({m_edit, m_new});
    QImage image;
    if (has) {
        image.loadFromData(*m_bytes);
    }
    if (image.isNull()) {
        m_picture->clear();
        m_picture->setVisible(false);
        return;
    }
    // Drawn at the screen's pixel ratio so that a tall picture stays sharp at 300 logical pixels.
    const qreal ratio = devicePixelRatioF();
    // At ratio 1.5 a 1000 x 2000 image becomes 450 x 900 pixels and the label 300 x 600. A
    // narrower image is enlarged to the same width.
    QImage scaled = image.scaledToWidth(qRound(kPictureWidth * ratio), Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    m_picture->setPixmap(QPixmap::fromImage(scaled));
    m_picture->setFixedSize(kPictureWidth, qRound(scaled.height() / ratio));
    m_picture->setVisible(true);
}

} // namespace kavira
