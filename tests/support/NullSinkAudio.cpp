#include "support/NullSinkAudio.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

namespace kavira::test {

NullSinkAudio::~NullSinkAudio()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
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
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = m_runtime.path() + QStringLiteral("/pulse/native");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_runtime.path() + QStringLiteral("/pulse"));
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
        if (m_server.state() == QProcess::NotRunning) {
            break;
        }
        QThread::msleep(50);
    }
    if (!QFile::exists(socket)) {
        m_error = QStringLiteral("pulseaudio did not listen: ") + QString::fromLocal8Bit(m_server.readAll());
        return false;
    }
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toLocal8Bit());
    return true;
}

QByteArray NullSinkAudio::makeVoiceNote(int tenths)
{
    const QString launch = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (launch.isEmpty()) {
        m_error = QStringLiteral("gst-launch-1.0 is not installed (gstreamer1.0-tools)");
        return {};
    }
    const QString path = m_runtime.path() + QStringLiteral("/note.m4a");
    QProcess gst;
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
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(10000)) {
        return {};
    }
    return QString::fromLocal8Bit(pactl.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace kavira::test
