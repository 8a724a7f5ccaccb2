#include "export/ExportFile.h"

#include "export/ExportError.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kavira {

namespace {

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw ExportError(
        QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason).toStdString());
}

// Qt's text for a failed write is at times only "Unknown error"; the system's reason says more
// ("File too large", "No space left on device").
QString systemReason(const QString& qtReason)
{
#ifdef Q_OS_UNIX
    if (errno != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
#endif
    return qtReason;
}

} // namespace

QString ExportFile::nameFor(const QDateTime& localTime)
{
    const QDate day = localTime.date();
    const QTime time = localTime.time();
    return QString::number(day.year()) + QLatin1Char('-') + twoDigits(day.month()) + QLatin1Char('-') +
           twoDigits(day.day()) + QLatin1Char('_') + twoDigits(time.hour()) + QLatin1Char('-') +
           twoDigits(time.minute()) + QLatin1Char('-') + twoDigits(time.second()) + QStringLiteral(".csv");
}

void ExportFile::writeOwnerOnly(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    // No writing in place when the folder refuses a temporary file: a half-written export must
    // never stand where the user looks for it.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(path, file.errorString());
    }
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        fail(path, QStringLiteral("cannot make it private to its owner: ") + file.errorString());
    }
    errno = 0;
    if (file.write(content) != content.size() || !file.flush()) {
        const QString reason = systemReason(file.errorString());
        file.cancelWriting();
        fail(path, reason);
    }
#ifdef Q_OS_UNIX
    // commit() syncs too, but ignores a failure of the sync; a disk that did not take the bytes must
    // be reported before the export is announced.
    if (::fsync(file.handle()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        fail(path, reason);
    }
#endif
    if (!file.commit()) {
        fail(path, file.errorString());
    }
}

} // namespace kavira
