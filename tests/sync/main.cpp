// Test entry of the synchronisation tests: a QCoreApplication for the coroutines and queued events,
// and a fresh temporary folder for everything the tests write. Each simulated machine points HOME
// and the XDG data folder at a folder of its own inside it (Machine.h); the configuration folder
// (the preference store) and the temporary folder stay shared, as for two programs of one user.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QTemporaryDir root;
    if (!root.isValid()) {
        return 2;
    }
    const QByteArray path = root.path().toUtf8();
    QDir(root.path()).mkpath(QStringLiteral("tmp"));
    setenv("HOME", path.constData(), 1);
    setenv("XDG_DATA_HOME", (path + "/.local/share").constData(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/.config").constData(), 1);
    setenv("XDG_CACHE_HOME", (path + "/.cache").constData(), 1);
    setenv("TMPDIR", (path + "/tmp").constData(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("KAVIRA_SERVICE_URL");
    unsetenv("KAVIRA_SIGNATURE_SECRET");
    unsetenv("KAVIRA_SIGNATURE_SECRET_FILE");

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Kavira");
    QCoreApplication::setApplicationName("kavira-sync-tests");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
