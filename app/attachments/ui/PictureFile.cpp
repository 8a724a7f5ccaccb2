/*
 * Reads, scales, encodes and writes pictures as static functions that share no state. A picture
 * comes in through read(), which scales it while decoding where it can and otherwise through
 * limitSize(); it goes out through encodePng() and write(). Failures are thrown as
 * AttachmentError.
 */
#include "attachments/ui/PictureFile.h"

#include "attachments/AttachmentError.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>

namespace kavira {

namespace {

// Messages carry the file name without its folder.
std::string describe(const QString& path)
{
    return QFileInfo(path).fileName().toStdString();
}

} // namespace

QByteArray PictureFile::blankPicture()
{
    QImage blank(kBlankWidth, kBlankHeight, QImage::Format_Mono);
    blank.setColorTable({qRgb(255, 255, 255)});
    // The pixels are palette indexes, and index 0 is the only entry, white.
    blank.fill(0);
    return encodePng(blank);
}

QImage PictureFile::read(const QString& path, std::optional<int> longSideLimit)
{
    QImageReader reader(path);
    // The content decides, not the name: a JPEG saved as .png opens, a GIF named .jpg does not.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    // The format is empty for a missing or unrecognised file, and the reader's reason is then
    // added. A GIF is readable, so its message ends after "is no PNG or JPEG picture".
    if (format != "png" && format != "jpeg") {
        throw AttachmentError(describe(path) + " is no PNG or JPEG picture" +
                              (reader.canRead() ? "" : ": " + reader.errorString().toStdString()));
    }
    // The long side is the same before and after turning, so the size can be set before reading
    // (a JPEG is then decoded at the smaller size).
    const QSize stored = reader.size();
    if (longSideLimit && stored.isValid() && std::max(stored.width(), stored.height()) > *longSideLimit) {
        // With a limit of 1920, a stored 4000 x 3000 picture is read as 1920 x 1440. If the size
        // is not known beforehand, limitSize() does the work after decoding.
        reader.setScaledSize(stored.scaled(*longSideLimit, *longSideLimit, Qt::KeepAspectRatio));
    }
    QImage picture = reader.read();
    if (picture.isNull()) {
        throw AttachmentError("cannot read " + describe(path) + ": " + reader.errorString().toStdString());
    }
    return longSideLimit ? limitSize(picture, *longSideLimit) : picture;
}

QImage PictureFile::limitSize(const QImage& picture, int longSide)
{
    if (std::max(picture.width(), picture.height()) <= longSide) {
        return picture;
    }
    return picture.scaled(longSide, longSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QByteArray PictureFile::encodePng(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(picture)) {
        throw AttachmentError("cannot encode the picture: " + writer.errorString().toStdString());
    }
    return bytes;
}

void PictureFile::write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // The order matters: commit() replaces the old file only once all the bytes are written. If
    // any step fails, QSaveFile discards its temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw AttachmentError("cannot write " + describe(path) + ": " + file.errorString().toStdString());
    }
}

} // namespace kavira
