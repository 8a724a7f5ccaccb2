#pragma once

#include "attachments/ui/PlaybackState.h"
#include "attachments/ui/TickClock.h"
#include "attachments/ui/VoiceNotePlayer.h"
#include "attachments/ui/VoiceRecorder.h"
#include "shell/ui/DialogFrame.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QProgressBar;
class QPushButton;
class QToolButton;

namespace kavira {

// Records a voice note of up to 30 seconds into the new recording file, lets the user listen to
// it, and on "save" hands it to the entry editor: the temporary recording file becomes a copy of
// the take, audioChanged is set and AudioSaved posted. "cancel" deletes the take; the close button,
// Escape and a click beside the card only close (the take stays until the next take or cancel).
//
// From top to bottom: the title "audio" with the close button, the play button while a take is
// available, the progress bar while recording, the large record button (microphone, or stop while
// recording), and "save" and "cancel". Closing in any way ends a running take and the playback.
class AudioRecorderDialog : public DialogFrame
{
    Q_OBJECT

public:
    // The longest take, in tenths of a second, and the tick that counts them.
    static constexpr int kLimitTenths = 300;
    static constexpr std::chrono::milliseconds kTick{100};

    // clock: the tick of the take's length; nothing means a timer.
    explicit AudioRecorderDialog(QWidget* host, std::unique_ptr<TickClock> clock = nullptr);
    ~AudioRecorderDialog() override;

    // Makes the dialog over host's window and opens it.
    static AudioRecorderDialog* open(QWidget* host, std::unique_ptr<TickClock> clock = nullptr);
    using OverlayDialog::open;

    // " Play (4.5)" while stopped, " Stop (4.5)" while playing: the take's length in seconds with
    // one digit after the point.
    static QString playText(PlaybackState playback, int elapsedTenths);

    // The take's length so far, in tenths of a second.
    int elapsed() const { return m_elapsed; }
    bool isRecording() const { return m_recording; }
    // Unset until the first take starts; false while recording; true once a take stopped or paused.
    std::optional<bool> takeAvailable() const { return m_takeAvailable; }
    PlaybackState playback() const { return m_playback; }
    // The new recording file once a take has started, else empty.
    QString recordingPath() const { return m_recordingPath; }

    VoiceRecorder* recorder() const { return m_recorder; }
    QPushButton* playButton() const { return m_play; }
    QProgressBar* progressBar() const { return m_progress; }
    QToolButton* recordButton() const { return m_record; }
    QPushButton* saveButton() const { return firstButton(); }
    QPushButton* cancelButton() const { return secondButton(); }

protected:
    // "save".
    void confirm() override;

private:
    void pressRecord();
    QCoro::Task<void> startTake();
    void stopTake();
    void onRecorderState(VoiceRecorder::State state);
    void onTick();
    void pressPlay();
    void onPlayerState(VoiceNotePlayer::State state);
    QCoro::Task<void> save();
    QCoro::Task<void> cancel();
    // Ends the tick, the take and the playback: the dialog is closing.
    void shutDown();
    void refresh();
    void applyColours();

    std::unique_ptr<TickClock> m_clock;
    VoiceRecorder* m_recorder = nullptr;
    VoiceNotePlayer* m_player = nullptr;
    QPushButton* m_play = nullptr;
    QProgressBar* m_progress = nullptr;
    QToolButton* m_record = nullptr;

    int m_elapsed = 0;
    bool m_recording = false;
    std::optional<bool> m_takeAvailable;
    bool m_saveEnabled = false;
    PlaybackState m_playback = PlaybackState::Stop;
    QString m_recordingPath;
    // A take was asked for and has not reported its first state yet: the record button waits.
    bool m_starting = false;
    bool m_finishing = false;
    bool m_shutDown = false;
};

} // namespace kavira
