/*
 * Starts a private PulseAudio server and steers it with the pactl program. start() waits for the
 * server's socket and then puts its address into this process's environment, which pactl and the
 * GStreamer children inherit; addMicrophone() and playingStreams() therefore need a successful
 * start() first. makeVoiceNote() needs no server, only GStreamer and the temporary folder.
 * streamsInto() reads pactl's tables and serves both playingStreams() and the wait for the
 * microphone's tone.
 */
#include "support/NullSinkAudio.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

namespace kavira::test {

NullSinkAudio::~NullSinkAudio()
{
    // The tone goes first because it is a client of the server that ends next. The temporary
    // folder outlasts both: m_runtime is declared before the processes and so is destroyed after
    // them.
    if (m_tone.state() != QProcess::NotRunning) {
        m_tone.kill();
        m_tone.waitForFinished(5000);
    }
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        // The server gets 5 seconds to shut down by itself before it is killed.
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

bool NullSinkAudio::start()
{
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (pulseaudio.isEmpty()) {
        m_error = QStringLiteral("pulseaudio is not installed");
        return false;
    }
    // A runtime folder must be open to its owner alone.
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Has to agree with PULSE_RUNTIME_PATH below, since the server creates its socket "native" in
    // that folder; with another path the wait below would run out.
    const QString socket = m_runtime.path() + QStringLiteral("/pulse/native");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_runtime.path() + QStringLiteral("/pulse"));
    // Per-user files of the server land in the temporary folder instead of the real home.
    env.insert(QStringLiteral("HOME"), m_runtime.path());
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // -n: no default configuration; only the null sink and the socket this process talks to.
    m_server.start(pulseaudio, {QStringLiteral("--daemonize=no"), QStringLiteral("-n"),
                                QStringLiteral("--load=module-null-sink sink_name=kavira_test"),
                                QStringLiteral("--load=module-native-protocol-unix"),
                                QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit")});
    if (!m_server.waitForStarted(10000)) {
        m_error = QStringLiteral("pulseaudio did not start: ") + m_server.errorString();
        return false;
    }
    // The socket appears once the server listens.
    for (int i = 0; i < 200 && !QFile::exists(socket); ++i) {
        // A server that has already exited will not create the socket, so the remaining wait, up
        // to 10 seconds in all, is cut short.
        if (m_server.state() == QProcess::NotRunning) {
            break;
        }
        QThread::msleep(50);
    }
    // Tells apart the ways out of the loop: socket present, server gone, or time run out.
    if (!QFile::exists(socket)) {
        m_error = QStringLiteral("pulseaudio did not listen: ") + QString::fromLocal8Bit(m_server.readAll());
        return false;
    }
    // Set only once the socket exists, so a failed start() leaves the environment as it was.
    // Children started from here on inherit it.
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toLocal8Bit());
    return true;
}

// Runs pactl to its end and stores its text in output, which is touched only on success. The
// server it talks to is the one PULSE_SERVER names.
bool NullSinkAudio::pactl(const QStringList& arguments, QString* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("pactl"), arguments);
    // A crash is tested separately, because the exit code means something only after a normal
    // exit.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error = QStringLiteral("pactl %1 failed: %2")
                      .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    if (output) {
        *output = QString::fromLocal8Bit(process.readAll());
    }
    return true;
}

bool NullSinkAudio::addMicrophone(int frequency)
{
    const QString launch = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (launch.isEmpty()) {
        m_error = QStringLiteral("gst-launch-1.0 is not installed (gstreamer1.0-tools)");
        return false;
    }
    // The order matters: the remapped source needs the sink's monitor as its master, and only an
    // existing source can become the default. The first failure skips the rest, with pactl()'s
    // reason already in m_error.
    if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                QStringLiteral("sink_name=kavira_mic_feed")}) ||
        !pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                QStringLiteral("source_name=kavira_mic"),
                QStringLiteral("master=kavira_mic_feed.monitor")}) ||
        !pactl({QStringLiteral("set-default-source"), QStringLiteral("kavira_mic")})) {
        return false;
    }
    // A live source: the tone runs in real time, as a voice would.
    m_tone.setProcessChannelMode(QProcess::MergedChannels);
    // The device is named so that the tone goes into the microphone's own sink. On the default
    // output it would show up in playingStreams().
    m_tone.start(launch,
                 {QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("is-live=true"),
                  QStringLiteral("wave=sine"), QStringLiteral("freq=%1").arg(frequency),
                  QStringLiteral("volume=0.8"), QStringLiteral("!"),
                  QStringLiteral("audio/x-raw,rate=44100,channels=1"), QStringLiteral("!"),
                  QStringLiteral("pulsesink"), QStringLiteral("device=kavira_mic_feed")});
    if (!m_tone.waitForStarted(10000)) {
        m_error = QStringLiteral("the tone did not start: ") + m_tone.errorString();
        return false;
    }
    // The tone plays once its stream reaches the sink.
    for (int i = 0; i < 200; ++i) {
        // Checked on each round, so that a pipeline that fails after its start is reported with
        // its own message and not as a timeout.
        if (m_tone.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("the tone ended: ") + QString::fromLocal8Bit(m_tone.readAll());
            return false;
        }
        // A failed pactl call also gives an empty list and just leads to another round; the limit
        // is 200 rounds with 50 ms pauses, at least 10 seconds.
        if (!streamsInto(QStringLiteral("kavira_mic_feed")).isEmpty()) {
            return true;
        }
        QThread::msleep(50);
    }
    m_error = QStringLiteral("the tone never reached the microphone's sink");
    return false;
}

QByteArray NullSinkAudio::makeVoiceNote(int tenths)
{
    const QString launch = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (launch.isEmpty()) {
        m_error = QStringLiteral("gst-launch-1.0 is not installed (gstreamer1.0-tools)");
        return {};
    }
    // The name is fixed, so each call overwrites the note before it; callers receive the bytes,
    // not the path.
    const QString path = m_runtime.path() + QStringLiteral("/note.m4a");
    QProcess gst;
    // With tenths = 25 the source emits 25 * 4410 = 110250 samples, which is 2.5 seconds at 44100
    // Hz. It then ends the stream, which lets mp4mux complete the file and the tool exit.
    gst.setProcessChannelMode(QProcess::MergedChannels);
    // 4410 samples per buffer: one buffer per tenth of a second.
    gst.start(launch, {QStringLiteral("-q"), QStringLiteral("audiotestsrc"),
                       QStringLiteral("num-buffers=%1").arg(tenths), QStringLiteral("samplesperbuffer=4410"),
                       QStringLiteral("!"), QStringLiteral("audio/x-raw,rate=44100,channels=1"),
                       QStringLiteral("!"), QStringLiteral("audioconvert"), QStringLiteral("!"),
                       QStringLiteral("voaacenc"), QStringLiteral("!"), QStringLiteral("mp4mux"),
                       QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + path});
    if (!gst.waitForFinished(60000) || gst.exitCode() != 0) {
        m_error =
            QStringLiteral("GStreamer could not make an M4A file: ") + QString::fromLocal8Bit(gst.readAll());
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return {};
    }
    return file.readAll();
}

QStringList NullSinkAudio::playingStreams()
{
    return streamsInto(QStringLiteral("kavira_test"));
}

// Joins two tables by hand, because the list of streams names a sink only by its index. An empty
// result means either no stream or a failed pactl call.
QStringList NullSinkAudio::streamsInto(const QString& sinkName)
{
    QString sinks;
    QString inputs;
    if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, &sinks) ||
        !pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}, &inputs)) {
        return {};
    }
    // "index<TAB>name<TAB>..." for sinks; "index<TAB>sink index<TAB>..." for the streams.
    QString sinkIndex;
    for (const QString& line : sinks.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // With the sink line "1<TAB>kavira_test" the index is "1", and a stream line "7<TAB>1" is
        // then kept below. An unknown name leaves the index empty, which matches no stream.
        if (fields.size() > 1 && fields[1] == sinkName) {
            sinkIndex = fields[0];
        }
    }
    QStringList streams;
    for (const QString& line : inputs.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 1 && fields[1] == sinkIndex) {
            streams.append(line);
        }
    }
    return streams;
}

} // namespace kavira::test
