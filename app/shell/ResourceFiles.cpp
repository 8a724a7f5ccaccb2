/*
 * Turns a resource's relative path into a full one by listing the possible places in a fixed order
 * and returning the first that exists on disk.
 */
#include "shell/ResourceFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace kavira {

QString ResourceFiles::path(const QString& relativePath)
{
    QStringList candidates;
    // applicationDirPath() needs the application object; before it exists, only the source tree is
    // tried.
    if (QCoreApplication::instance()) {
        const QString programDir = QCoreApplication::applicationDirPath();
        // Installed: <prefix>/bin/<program> and <prefix>/share/kavira/resource.
        candidates << programDir + QStringLiteral("/../share/kavira/") + relativePath
                   << programDir + QStringLiteral("/data/") + relativePath
                   << programDir + QStringLiteral("/") + relativePath;
    }
    // A program run from the build tree: KAVIRA_SOURCE_RESOURCE_DIR is <source>/resource;
    // relativePath repeats "resource/".
    const QString sourceRoot = QFileInfo(QStringLiteral(KAVIRA_SOURCE_RESOURCE_DIR)).path();
    // With the macro set to /src/resource, sourceRoot is /src, so resource/a.png becomes
    // /src/resource/a.png. This entry is added unconditionally, so constLast() below has something
    // to return.
    candidates << sourceRoot + QStringLiteral("/") + relativePath;
    for (const QString& candidate : std::as_const(candidates)) {
        if (QFileInfo::exists(candidate)) {
            return candidate;
        }
    }
    return candidates.constLast();
}

} // namespace kavira
