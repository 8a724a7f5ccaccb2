/*
 * Wraps a QMediaPlayer and turns its playback state and media status into a single stateChanged
 * signal with four states. Callers set a source, play and stop, and learn the outcome from that
 * signal. release() has to come before the file behind a path is replaced, because setSource()
 * does not reload a path it already holds.
 */
#include "attachments/ui/VoiceNotePlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace kavira {

VoiceNotePlayer::VoiceNotePlayer(QObject* parent)
    : QObject(parent), m_player(new QMediaPlayer(this)), m_output(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        switch (state) {
        case QMediaPlayer::PlayingState:
            Q_EMIT stateChanged(State::Playing);
            break;
        case QMediaPlayer::PausedState:
            Q_EMIT stateChanged(State::Paused);
            break;
        case QMediaPlayer::StoppedState:
            // The end of the file stops the player too; that is reported as Completed below.
            if (m_player->mediaStatus() != QMediaPlayer::EndOfMedia) {
                Q_EMIT stateChanged(State::Stopped);
            }
            break;
        }
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) {
            Q_EMIT stateChanged(State::Completed);
        }
    });
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        // Zero stands for a length that is not known, which is not worth reporting.
        if (duration > 0) {
            Q_EMIT lengthKnown(duration);
        }
    });
}

VoiceNotePlayer::~VoiceNotePlayer()
{
    m_player->stop();
}

// For a source already loaded this only rewinds, so a file rewritten under the same path is not
// read again unless release() came in between.
void VoiceNotePlayer::setSource(const QString& filePath)
{
    const QUrl url = QUrl::fromLocalFile(filePath);
    if (m_player->source() == url && m_player->mediaStatus() != QMediaPlayer::NoMedia) {
        // Setting the same source again would drop what the player already read (its length).
        m_player->setPosition(0);
        return;
    }
    m_player->setSource(url);
}

void VoiceNotePlayer::play()
{
    m_player->play();
}

void VoiceNotePlayer::stop()
{
    m_player->stop();
}

void VoiceNotePlayer::release()
{
    m_player->stop();
    // An empty URL makes the player let go of the file, and the next setSource() loads even the
    // same path afresh.
    m_player->setSource(QUrl());
}

std::optional<qint64> VoiceNotePlayer::lengthMs() const
{
    const qint64 duration = m_player->duration();
    // The player gives 0 until it has read the length; callers get no value instead of a zero
    // length.
    return duration > 0 ? std::optional<qint64>(duration) : std::nullopt;
}

// Completed counts as Stop, so a play button returns to "play" by itself at the end of the note.
std::optional<PlaybackState> VoiceNotePlayer::playbackOf(State state)
{
    switch (state) {
    case State::Playing:
        return PlaybackState::Playing;
    case State::Stopped:
    case State::Completed:
        return PlaybackState::Stop;
    case State::Paused:
        break;
    }
    return std::nullopt;
}

} // namespace kavira
