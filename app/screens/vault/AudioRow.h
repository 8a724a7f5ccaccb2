#pragma once

#include "screens/vault/AttachmentRowForm.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace kavira {

class GlyphButton;

// An entry's voice note under a divider labelled "audio". The view form shows nothing without a
// voice note, else the microphone glyph, the label and the play button; the editable form offers
// new, or edit and delete beside the play button.
class AudioRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPlayWidth = 300;
    static constexpr int kPlayHeight = 40;

    explicit AudioRow(AttachmentRowForm form, QWidget* parent = nullptr);

    // " Play" or " Stop", then " (<length>)" when the length is known.
    static QString playText(PlaybackState playback, const std::optional<QString>& lengthText);
    // Whole seconds and "s": 3.9 s gives "3s".
    static QString lengthTextFor(qint64 milliseconds);

    void setHasVoiceNote(bool has);
    void setLengthText(const std::optional<QString>& text);
    void setPlayback(PlaybackState playback);

    bool hasVoiceNote() const { return m_has; }
    QPushButton* playButton() const { return m_play; }

Q_SIGNALS:
    void playPressed();
    void editPressed();
    void deletePressed();
    void newPressed();

private:
    void refresh();

    AttachmentRowForm m_form;
    bool m_has = false;
    std::optional<QString> m_lengthText;
    PlaybackState m_playback = PlaybackState::Stop;
    QWidget* m_glyph = nullptr;
    QPushButton* m_play = nullptr;
    GlyphButton* m_new = nullptr;
    GlyphButton* m_edit = nullptr;
    GlyphButton* m_delete = nullptr;
};

} // namespace kavira
