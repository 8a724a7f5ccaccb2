/*
 * Runs two GStreamer command line tools as child processes and turns what they print into values a
 * test can compare. format() picks fields out of a text report with regular expressions, while
 * sound() receives raw samples on the child's standard output and measures them. The two are
 * independent and share only m_error, which a failure sets and a success leaves as it was, so
 * error() has meaning only after an empty result.
 */
#include "support/AudioFileProbe.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <cstring>
#include <vector>

namespace kavira::test {

namespace {

QString firstMatch(const QString& text, const QString& pattern)
{
    // MultilineOption lets ^ and $ match at every line, so "(.+)$" ends with its own line. The
    // pattern needs one capture group. No match gives an empty string, which toInt() in format()
    // turns into 0.
    const QRegularExpressionMatch match =
        QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

} // namespace

std::optional<AudioFileProbe::Format> AudioFileProbe::format(const QString& path)
{
    const QString discoverer = QStandardPaths::findExecutable(QStringLiteral("gst-discoverer-1.0"));
    if (discoverer.isEmpty()) {
        m_error = QStringLiteral("gst-discoverer-1.0 is not installed (gstreamer1.0-plugins-base-apps)");
        return std::nullopt;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(discoverer, {QStringLiteral("-v"), path});
    // waitForFinished() is also false when the tool could not be started, not only after 60
    // seconds.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        m_error = QStringLiteral("gst-discoverer-1.0 failed: ") + QString::fromLocal8Bit(process.readAll());
        return std::nullopt;
    }
    Format format;
    format.report = QString::fromLocal8Bit(process.readAll());
    format.container = firstMatch(format.report, QStringLiteral("container format: (.+)$"));
    format.codec = firstMatch(format.report, QStringLiteral("audio codec: (.+)$"));
    // The dot does not cross a line end, so the profile must stand on the same line as audio/mpeg.
    // The [ ,] before it keeps a longer key such as base-profile from matching.
    format.profile = firstMatch(format.report, QStringLiteral("audio/mpeg.*[ ,]profile=\\(string\\)(\\w+)"));
    format.channels = firstMatch(format.report, QStringLiteral("^\\s*Channels: (\\d+)")).toInt();
    format.sampleRate = firstMatch(format.report, QStringLiteral("^\\s*Sample rate: (\\d+)")).toInt();
    format.bitRate = firstMatch(format.report, QStringLiteral("^\\s*Bitrate: (\\d+)")).toInt();
    const QRegularExpressionMatch duration =
        QRegularExpression(QStringLiteral("Duration: (\\d+):(\\d+):([\\d.]+)")).match(format.report);
    if (duration.hasMatch()) {
        // "0:01:02.5" gives 0 * 3600 + 1 * 60 + 2.5 = 62.5 seconds.
        format.seconds = duration.captured(1).toInt() * 3600 + duration.captured(2).toInt() * 60 +
                         duration.captured(3).toDouble();
    }
    return format;
}

std::optional<AudioFileProbe::Sound> AudioFileProbe::sound(const QString& path)
{
    const QString launch = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (launch.isEmpty()) {
        m_error = QStringLiteral("gst-launch-1.0 is not installed (gstreamer1.0-tools)");
        return std::nullopt;
    }
    QProcess process;
    // The samples arrive on standard output, so the channels stay separate here and -q silences
    // the tool's own messages: any text among the bytes would be read as sound.
    process.start(launch,
                  {QStringLiteral("-q"), QStringLiteral("filesrc"), QStringLiteral("location=") + path,
                   QStringLiteral("!"), QStringLiteral("decodebin"), QStringLiteral("!"),
                   QStringLiteral("audioconvert"), QStringLiteral("!"), QStringLiteral("audioresample"),
                   QStringLiteral("!"), QStringLiteral("audio/x-raw,format=S16LE,channels=1,rate=44100"),
                   QStringLiteral("!"), QStringLiteral("fdsink"), QStringLiteral("fd=1")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        m_error = QStringLiteral("GStreamer could not decode the file: ") +
                  QString::fromLocal8Bit(process.readAllStandardError());
        return std::nullopt;
    }
    const QByteArray bytes = process.readAllStandardOutput();
    // Two bytes make one sample; an odd last byte is dropped by the division.
    std::vector<qint16> samples(static_cast<std::size_t>(bytes.size()) / 2);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    // Has to come before the level, which divides by the number of samples.
    if (samples.empty()) {
        m_error = QStringLiteral("the file holds no sound");
        return std::nullopt;
    }
    Sound sound;
    sound.seconds = static_cast<double>(samples.size()) / 44100.0;
    double sum = 0;
    for (const qint16 sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    // Samples that all sit at 16384 or -16384 give a level of 0.5.
    sound.level = std::sqrt(sum / static_cast<double>(samples.size())) / 32768.0;
    // A rising pass counts once the signal went below -dead and then above +dead. The frequency
    // comes from the span between the first and the last pass, so silence at either end (an
    // encoder's priming, an input still opening) does not lower it.
    constexpr int dead = 1000;
    int rises = 0;
    std::size_t firstRise = 0;
    std::size_t lastRise = 0;
    bool below = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] < -dead) {
            // Stays set through the dead band, so small wobbles around zero neither count as a
            // pass nor cancel one.
            below = true;
        } else if (samples[i] > dead && below) {
            if (rises == 0) {
                firstRise = i;
            }
            lastRise = i;
            ++rises;
            below = false;
        }
    }
    // N passes enclose N - 1 periods: 11 passes from sample 1000 to sample 5410 span 0.1 seconds,
    // so 10 / 0.1 = 100 Hz. With fewer than two passes there is no span to divide by, and the
    // result is 0.
    sound.frequency = rises > 1 ? (rises - 1) / (static_cast<double>(lastRise - firstRise) / 44100.0) : 0.0;
    return sound;
}

} // namespace kavira::test
