/*
 * Builds the whole row once from its text: a divider on top, then the glyph beside a column of
 * label and value.
 */
#include "screens/vault/OtherRow.h"

#include "screens/vault/DetailGlyphs.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavira {

OtherRow::OtherRow(const QString& text, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("otherRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(QStringLiteral("divider"));
    column->addWidget(divider);
    auto* line = new QHBoxLayout;
    auto* glyph = new QLabel(Glyphs::text(DetailGlyph::Other), this);
    glyph->setFont(Glyphs::font(22));
    glyph->setStyleSheet(QStringLiteral("color: #2196F3;"));
    glyph->setAlignment(Qt::AlignTop);
    line->addWidget(glyph, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* label = new QLabel(translate(QStringLiteral("other")), this);
    label->setObjectName(QStringLiteral("rowLabel"));
    texts->addWidget(label);
    m_value = new QLabel(text, this);
    m_value->setObjectName(QStringLiteral("otherValue"));
    // QLabel guesses the format by default, so text that looks like HTML would be rendered instead
    // of shown as typed.
    m_value->setTextFormat(Qt::PlainText);
    m_value->setWordWrap(true);
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_value->setAccessibleName(label->text());
    texts->addWidget(m_value);
    // Stretch 1 gives the texts the width the glyph leaves over, and the value wraps within it.
    line->addLayout(texts, 1);
    column->addLayout(line);
    // Hiding the row explicitly keeps it hidden when its parent is shown later. This is decided
    // here once, from the constructor's text.
    setVisible(!text.isEmpty());
}

} // namespace kavira
