#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kavira::test {

// A PulseAudio server of the test's own with one null sink as its default output, so that audio
// tests play real sound on a machine without a sound card. Its runtime folder is a temporary one;
// PULSE_SERVER points this process at it from start() on. Start it before the first audio object.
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

    // An AAC-LC voice note in an M4A file, made by GStreamer (voaacenc, mp4mux): a tone of
    // tenths / 10 seconds, mono at 44.1 kHz. Empty, with the reason in error(), when it cannot.
    QByteArray makeVoiceNote(int tenths);
    // The streams that play into the sink now, one line each (pactl list short sink-inputs).
    QStringList playingStreams();

private:
    QTemporaryDir m_runtime;
    QProcess m_server;
    QString m_error;
};

} // namespace kavira::test
