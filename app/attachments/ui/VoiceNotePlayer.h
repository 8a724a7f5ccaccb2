#pragma once

#include "attachments/ui/PlaybackState.h"

#include <QObject>
#include <QString>

#include <optional>

class QAudioOutput;
class QMediaPlayer;

namespace kavira {

// The audio player of voice notes: plays a local file (the temporary recording file) on the
// default output through Qt Multimedia. Destroying it stops playback and frees the platform's
// player.
class VoiceNotePlayer : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Stopped,
        Playing,
        Paused,
        Completed
    };

    explicit VoiceNotePlayer(QObject* parent = nullptr);
    ~VoiceNotePlayer() override;

    void setSource(const QString& filePath);
    void play();
    void stop();
    // Stops and drops the source.
    void release();
    // The source's length once the player has read it.
    std::optional<qint64> lengthMs() const;
    // What a play button shows for a state of the player; none for a pause, which changes nothing.
    static std::optional<PlaybackState> playbackOf(State state);

Q_SIGNALS:
    void stateChanged(VoiceNotePlayer::State state);
    // The source's length became known.
    void lengthKnown(qint64 milliseconds);

private:
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
};

} // namespace kavira
