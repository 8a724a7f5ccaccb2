// Test entry: a QCoreApplication for the coroutines and queued events, with HOME and the XDG
// folders pointed at a fresh temporary folder so that Documents, the application-data folder and
// the preferences of the tests never touch the real user's files.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid()) {
        return 2;
    }
    const QByteArray path = home.path().toUtf8();
    setenv("HOME", path.constData(), 1);
    setenv("XDG_DATA_HOME", (path + "/.local/share").constData(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/.config").constData(), 1);
    setenv("XDG_CACHE_HOME", (path + "/.cache").constData(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Kavira");
    QCoreApplication::setApplicationName("kavira-client-tests");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
