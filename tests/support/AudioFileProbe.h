#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kavira::test {

// What outside tools say about an audio file: the format as gst-discoverer-1.0 reports it, and the
// sound itself decoded by GStreamer (gst-launch-1.0) to 16-bit mono samples at 44.1 kHz. Nothing of
// the program under test takes part.
class AudioFileProbe
{
public:
    struct Format
    {
        QString report;    // gst-discoverer-1.0's whole verbose report
        QString container; // "container format:" tag, e.g. "ISO MP4/M4A"
        QString codec;     // "audio codec:" tag, e.g. "MPEG-4 AAC audio"
        QString profile;   // the stream's caps "profile", e.g. "lc"
        int channels = 0;
        int sampleRate = 0;
        int bitRate = 0;
        double seconds = 0;
    };

    struct Sound
    {
        double seconds = 0;
        // Root mean square level as a fraction of full scale (a full-scale sine gives 0.707).
        double level = 0;
        // The tone's frequency from the rising passes through zero (with a dead band against noise).
        double frequency = 0;
    };

    // Nothing, with the reason in error(), when the tool is missing or cannot read the file.
    std::optional<Format> format(const QString& path);
    std::optional<Sound> sound(const QString& path);
    QString error() const { return m_error; }

private:
    QString m_error;
};

} // namespace kavira::test
