#pragma once

#include <QAudioDevice>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

typedef struct _GstElement GstElement;

namespace kavira {

// What every take is recorded with: AAC-LC in M4A. The pipeline adds no gain control, echo
// cancellation or noise suppression: the input is taken as the sound server delivers it.
struct RecordingSettings
{
    int bitRate = 128000;
    int sampleRate = 44100;
    int channels = 1;
};

// The audio recorder of voice notes: records the default input into an M4A file through GStreamer
// (pulsesrc, audioconvert, audioresample, an AAC-LC encoder, mp4mux). GStreamer is driven directly
// because Qt Multimedia's recorder writes two channels whatever channel count it is given.
//
// record() starts a take; the Record state follows once the input delivers. stop() asks the take
// to end: the file is made whole (the muxer writes its index at the end of the stream) and only
// then the Stop state follows, so a file reported stopped can be read at once. A take that fails
// reports failed(), its unusable file is deleted and the state goes back to Stop. Destroying the
// recorder ends a running take the same way, waiting up to two seconds for it.
class VoiceRecorder : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Stop,
        Record,
        Pause
    };

    explicit VoiceRecorder(QObject* parent = nullptr);
    ~VoiceRecorder() override;
    VoiceRecorder(const VoiceRecorder&) = delete;
    VoiceRecorder& operator=(const VoiceRecorder&) = delete;

    // There is no permission prompt here: allowed means the sound server that serves the default
    // input can be opened. With no input device at all there is nothing to refuse (true).
    static bool microphoneAllowed();
    // Whether an AAC-LC encoder and the MPEG-4 muxer are installed.
    static bool aacLcSupported();
    // The input devices the system offers (monitors of outputs are not inputs).
    static QList<QAudioDevice> inputDevices();
    // The pipeline description of a take, without its file sink.
    static QString pipelineDescription(const RecordingSettings& settings);

    // Starts a take into path (created or replaced) from the default input. A take still paused
    // or ending is dropped first. Failures are reported through failed().
    void record(const QString& path, const RecordingSettings& settings = {});
    // Asks the running or paused take to end; gives its file's path, or nothing when there is
    // no take.
    std::optional<QString> stop();
    // Holds the running take; only stop() or a new take follows.
    void pause();
    State state() const { return m_state; }

Q_SIGNALS:
    void stateChanged(VoiceRecorder::State state);
    void failed(const QString& message);

private Q_SLOTS:
    // Messages of a take's pipeline, posted from GStreamer's threads to this object's thread.
    void onPipelineMessage(quint64 take, int kind, const QString& text);

private:
    struct Take;
    void finishTake(bool keepFile);
    void setState(State state);
    // Ends the take synchronously (at destruction): end of stream, up to two seconds for the file.
    void endTakeNow();

    Take* m_take = nullptr;
    quint64 m_takeNumber = 0;
    State m_state = State::Stop;
};

} // namespace kavira
