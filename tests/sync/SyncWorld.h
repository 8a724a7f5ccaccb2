#pragma once

// Fixture of the synchronisation tests: the real service, one account, and any number of machines
// signed in to it. The sync engine is the repositories' trigger unless a test takes it out. Every
// request the client sends through its API client passes a hook that records its path and can kill
// the service just before the n-th request ("a pass cut off").

#include "AccountRecorders.h"
#include "Machine.h"
#include "VaultFixture.h"
#include "VaultSnapshot.h"
#include "server/Connectivity.h"
#include "support/LiveService.h"
#include "support/QtPrinting.h"
#include "support/TestSupport.h"

#include <QStringList>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

namespace kavira::test {

class RequestHook : public Connectivity
{
public:
    bool reportsNoConnection(const QUrl& target) override
    {
        paths.append(target.path());
        if (cutAt > 0 && paths.size() - counted == cutAt) {
            cutAt = 0;
            if (onCut) {
                onCut();
            }
        }
        return false;
    }
    // From now on, just before the n-th request (1 = the next one) onCut runs once; 0 cancels.
    void cutBefore(int n)
    {
        counted = paths.size();
        cutAt = n;
    }

    QStringList paths;
    std::function<void()> onCut;

private:
    qsizetype counted = 0;
    int cutAt = 0;
};

class SyncWorld : public ::testing::Test
{
protected:
    static inline const QString kUser = QStringLiteral("Sync.Owner@Example.com");
    static inline const QString kPassword = QStringLiteral("a long and winding master password");

    void SetUp() override;
    void TearDown() override;

    // A new machine, signed in from the password pane (its local vault is created empty).
    Machine& addMachine(const QString& name);
    // Acts as m from now on.
    void use(Machine& m) { m.use(kUser, kPassword); }
    // One pass on m, awaited, and everything it started; gives the DoneNotice text. Fails the test
    // when no pass ran.
    QString sync(Machine& m);
    // The same on the current machine, with AppState as it is.
    QString syncNow();
    // Waits for passes and folder uploads started by the repositories.
    void settle();

    VaultSnapshot snapshot(Machine& m);
    // The service's copy, read while acting as m.
    VaultSnapshot serviceSnapshot(Machine& m);
    // Kills the service just before the n-th request from now; restart() brings it back.
    void cutBefore(int n);
    void restart();

    LiveService service{LiveService::ClientConfig::Install};
    RequestHook* hook = nullptr;
    std::vector<std::unique_ptr<Machine>> machines;
    RecordingPage page;
    RecordingFeedback feedback;

private:
    bool m_accountCreated = false;
};

} // namespace kavira::test
