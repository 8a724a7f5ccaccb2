#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kavira::test {

// A PulseAudio server of the test's own with one null sink as its default output, so that audio
// tests play real sound on a machine without a sound card. Its runtime folder is a temporary one;
// PULSE_SERVER points this process at it from start() on. Start it before the first audio object.
//
// It starts without any input (the sink's monitor is no microphone); addMicrophone() adds a virtual
// one: a second null sink that a GStreamer tone plays into, and a source remapped from that sink's
// monitor, made the default input. The destructor stops everything it started.
class NullSinkAudio
{
public:
    NullSinkAudio() = default;
    ~NullSinkAudio();
    NullSinkAudio(const NullSinkAudio&) = delete;
    NullSinkAudio& operator=(const NullSinkAudio&) = delete;

    // False, with the reason in error(), when pulseaudio is missing or does not answer.
    bool start();
    QString error() const { return m_error; }

    // Adds the virtual microphone, hearing a sine tone of frequency Hz at 0.8 of full scale. False,
    // with the reason in error(), when it cannot. Input devices may take a moment to appear to the
    // program.
    bool addMicrophone(int frequency);

    // An AAC-LC voice note in an M4A file, made by GStreamer (voaacenc, mp4mux): a tone of
    // tenths / 10 seconds, mono at 44.1 kHz. Empty, with the reason in error(), when it cannot.
    QByteArray makeVoiceNote(int tenths);
    // The streams that play into the default output now, one line each (pactl list short
    // sink-inputs); the tone of the microphone is not among them.
    QStringList playingStreams();

private:
    bool pactl(const QStringList& arguments, QString* output = nullptr);
    QStringList streamsInto(const QString& sinkName);

    QTemporaryDir m_runtime;
    QProcess m_server;
    // gst-launch-1.0 playing the tone into the microphone's sink.
    QProcess m_tone;
    QString m_error;
};

} // namespace kavira::test
