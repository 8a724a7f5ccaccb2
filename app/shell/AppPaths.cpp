/*
 * Asks QStandardPaths for per-user writable locations and turns its empty answer, meaning none
 * could be determined, into Unavailable, so that no path is ever built on an empty base.
 */
#include "shell/AppPaths.h"

#include <QStandardPaths>

namespace kavira {

QString AppPaths::documentsDirectory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty()) {
        throw Unavailable("the Documents folder cannot be determined");
    }
    return path;
}

QString AppPaths::databasesDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty()) {
        throw Unavailable("the application data folder cannot be determined");
    }
    return base + QStringLiteral("/databases");
}

} // namespace kavira
