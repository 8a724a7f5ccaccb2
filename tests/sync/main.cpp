// Test entry: a QCoreApplication for the coroutines and queued events, in an environment of its own
// (HOME, the XDG folders and the temporary folder in a fresh folder) so that the tests never touch
// the real user's files or services.
#include "server/NetworkShutdown.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QTemporaryDir root;
    if (!root.isValid()) {
        return 2;
    }
    kavira::test::isolateEnvironment(root.path());

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Kavira");
    QCoreApplication::setApplicationName("kavira-sync-tests");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    kavira::releaseNetworkManagers();
    return result;
}
