#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace kavira {

// The picture files of the picture editor: the blank picture a new entry's picture starts from,
// reading a picture the user opens, and writing the finished one. Reading and writing throw
// AttachmentError with the reason; nothing is changed by a failed read or write.
class PictureFile
{
public:
    static constexpr int kBlankWidth = 1080;
    static constexpr int kBlankHeight = 1920;
    // Pictures brought in from outside are scaled down to this many pixels on their long side.
    static constexpr int kLongSideLimit = 1920;

    // A white 1080 x 1920 PNG: one bit per pixel with the single palette colour white, a few
    // hundred bytes.
    static QByteArray blankPicture();

    // The PNG or JPEG picture in the file, turned upright by its EXIF orientation and, with a
    // limit, scaled down to at most that many pixels on its long side. Any other format, an empty
    // or damaged file, or a missing one throws.
    static QImage read(const QString& path, std::optional<int> longSideLimit = std::nullopt);
    // The picture scaled down (never up) to at most longSide pixels on its long side.
    static QImage limitSize(const QImage& picture, int longSide = kLongSideLimit);

    static QByteArray encodePng(const QImage& picture);
    // Replaces the file's content with bytes, creating it when missing. The bytes go to a new file
    // beside it that is flushed to the disk and then renamed over the old one, so a crash or a full
    // disk leaves either the old picture or the new one, never part of one.
    static void write(const QString& path, const QByteArray& bytes);
};

} // namespace kavira
