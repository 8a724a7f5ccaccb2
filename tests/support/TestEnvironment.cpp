/*
 * Points the home, XDG and temporary folder variables below one root and removes the service
 * variables, either in the running process or in an environment meant for a child process. Both
 * functions set the same paths and share one list of names to clear, so a path changed in one has
 * to change in the other.
 */
#include "support/TestEnvironment.h"

#include <QDir>

namespace kavira::test {

namespace {
const char* const kClearedVariables[] = {"XDG_DOCUMENTS_DIR", "KAVIRA_SERVICE_URL", "KAVIRA_SIGNATURE_SECRET",
                                         "KAVIRA_SIGNATURE_SECRET_FILE"};
} // namespace

void isolateEnvironment(const QString& root)
{
    // Makes root as well when it is missing.
    QDir(root).mkpath(QStringLiteral("tmp"));
    const QByteArray path = root.toUtf8();
    qputenv("HOME", path);
    qputenv("XDG_DATA_HOME", path + "/.local/share");
    qputenv("XDG_CONFIG_HOME", path + "/.config");
    qputenv("XDG_CACHE_HOME", path + "/.cache");
    qputenv("TMPDIR", path + "/tmp");
    for (const char* name : kClearedVariables) {
        qunsetenv(name);
    }
}

// base is taken by value, so the caller's own environment object stays as it was.
QProcessEnvironment isolatedEnvironment(const QString& home, QProcessEnvironment base)
{
    QDir(home).mkpath(QStringLiteral("tmp"));
    base.insert(QStringLiteral("HOME"), home);
    base.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    base.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    base.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    base.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    for (const char* name : kClearedVariables) {
        base.remove(QString::fromLatin1(name));
    }
    return base;
}

} // namespace kavira::test
