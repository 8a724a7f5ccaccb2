#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace kavira {

// The export file on disk. It holds every password in clear text, so it is readable by its owner
// only, and it appears whole or not at all: a user who sees it may rely on it as a backup.
class ExportFile
{
public:
    // "2024-03-05_09-07-05.csv" for 5 March 2024, 09:07:05 local time: the year in as many digits
    // as it has, the rest two digits each.
    static QString nameFor(const QDateTime& localTime);

    // Writes content to path through a temporary file in the same folder that is readable and
    // writable by the owner only before its first byte, flushed to the disk, then renamed over path.
    // On any failure the temporary file is removed, path is left as it was, and ExportError says
    // why. Any thread.
    static void writeOwnerOnly(const QString& path, const QByteArray& content);
};

} // namespace kavira
