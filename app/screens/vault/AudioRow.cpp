/*
 * Builds the voice note row of an entry and keeps its buttons in step with three stored values:
 * whether a note exists, its length text and the playback state. Each setter stores its value and
 * calls refresh(), which derives the whole look anew, so the setters can be called in any order.
 * Clicks only go out as signals; the owner acts on them and reports the result back through the
 * setters.
 */
#include "screens/vault/AudioRow.h"

#include "screens/vault/DetailGlyphs.h"
#include "screens/vault/GlyphButton.h"
#include "shell/TextTable.h"
#include "shell/ui/FocusHandover.h"
#include "shell/ui/Glyphs.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavira {

AudioRow::AudioRow(AttachmentRowForm form, QWidget* parent) : QWidget(parent), m_form(form)
{
    setObjectName(QStringLiteral("audioRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(QStringLiteral("divider"));
    column->addWidget(divider);

    auto* line = new QHBoxLayout;
    auto* glyph = new QLabel(Glyphs::text(DetailGlyph::VoiceNote), this);
    glyph->setFont(Glyphs::font(22));
    glyph->setStyleSheet(QStringLiteral("color: #2196F3;"));
    m_glyph = glyph;
    line->addWidget(glyph);
    auto* label = new QLabel(translate(QStringLiteral("audio")), this);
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

    m_play = new QPushButton(this);
    m_play->setObjectName(QStringLiteral("playButton"));
    m_play->setFixedSize(kPlayWidth, kPlayHeight);
    m_play->setIconSize(QSize(22, 22));
    column->addWidget(m_play, 0, Qt::AlignLeft);

    connect(m_play, &QPushButton::clicked, this, &AudioRow::playPressed);
    connect(m_new, &QToolButton::clicked, this, &AudioRow::newPressed);
    connect(m_edit, &QToolButton::clicked, this, &AudioRow::editPressed);
    connect(m_delete, &QToolButton::clicked, this, &AudioRow::deletePressed);
    // Needed before any setter runs: with no note yet, the view form hides itself and the editable
    // form offers only the new button.
    refresh();
}

QString AudioRow::playText(PlaybackState playback, const std::optional<QString>& lengthText)
{
    // The leading space sets the text off from the icon. Every state but Stop reads " Stop", so a
    // running note of 3 seconds gives " Stop (3s)".
    QString text = playback == PlaybackState::Stop ? QStringLiteral(" Play") : QStringLiteral(" Stop");
    if (lengthText) {
        text += QStringLiteral(" (") + *lengthText + QLatin1Char(')');
    }
    return text;
}

QString AudioRow::lengthTextFor(qint64 milliseconds)
{
    // Integer division drops the rest: 999 ms gives "0s", and 61000 ms gives "61s", as minutes are
    // not split off.
    return QString::number(milliseconds / 1000) + QLatin1Char('s');
}

void AudioRow::setHasVoiceNote(bool has)
{
    // Leaves the length text and the playback state as they were, so a caller that swaps the note
    // sets those as well.
    m_has = has;
    refresh();
}

void AudioRow::setLengthText(const std::optional<QString>& text)
{
    m_lengthText = text;
    refresh();
}

void AudioRow::setPlayback(PlaybackState playback)
{
    m_playback = playback;
    refresh();
}

void AudioRow::refresh()
{
    const bool editable = m_form == AttachmentRowForm::Editable;
    // The view form of an entry without a voice note shows nothing at all.
    const FocusHandover focus({m_play, m_new, m_edit, m_delete});
    setVisible(m_has || editable);
    m_glyph->setVisible(m_has && !editable);
    m_play->setVisible(m_has);
    m_new->setVisible(editable && !m_has);
    m_edit->setVisible(editable && m_has);
    m_delete->setVisible(editable && m_has);
    // Comes after the visibility changes, while the FocusHandover is made before them. Whenever
    // the row is shown, exactly one of these two buttons is visible: play with a note, new
    // without.
    focus.handOver({m_play, m_new});
    const char16_t glyph = m_playback == PlaybackState::Stop ? DetailGlyph::Play : DetailGlyph::Stop;
    m_play->setIcon(Glyphs::icon(glyph, QColor::fromRgba(GlyphButton::kBlue), 22));
    m_play->setText(playText(m_playback, m_lengthText));
    // Trimmed so that the spacing before the word does not end up in the accessible name.
    m_play->setAccessibleName(m_play->text().trimmed());
}

} // namespace kavira
