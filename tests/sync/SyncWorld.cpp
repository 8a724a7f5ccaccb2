/*
 * Runs synchronisation tests against a live service with several simulated computers in one
 * process. SetUp starts the service and routes client requests through the hook; addMachine then
 * creates the shared account once and signs each computer in to it. Passes and snapshots first
 * switch to their machine and wait for the engine to go idle, so work begun earlier does not blur
 * the result.
 */
#include "SyncWorld.h"

#include "account/AccountOperations.h"
#include "server/AccountRequests.h"
#include "server/ApiClient.h"
#include "server/ServiceConfig.h"
#include "session/AppState.h"
#include "shell/TextTable.h"
#include "store/SyncTrigger.h"
#include "sync/SyncEngine.h"

namespace kavira::test {

void SyncWorld::SetUp()
{
    if (!LiveService::available()) {
        GTEST_SKIP() << "kavira-service is not part of this build";
    }
    ASSERT_TRUE(service.start()) << service.error().toStdString();
    loadTextsFrom(QStringLiteral(KAVIRA_TEST_SOURCE_DIR "/resource/locale"), QStringLiteral("en_US"));
    auto requestHook = std::make_shared<RequestHook>();
    hook = requestHook.get();
    // Runs inside the hook, before the n-th request goes out; the hook then returns false, so that
    // request is still attempted against the killed service.
    hook->onCut = [this] { service.kill(); };
    ApiClient::instance().setConnectivity(requestHook);
    SyncEngine::install();
}

void SyncWorld::TearDown()
{
    // GoogleTest calls TearDown even after a skip in SetUp, when there is nothing to undo.
    if (!LiveService::available()) {
        return;
    }
    QCoro::waitFor(SyncEngine::instance().waitUntilIdle());
    SyncTrigger::install(nullptr);
    // Comes before the machines are destroyed, so that s_current does not point at a deleted one.
    Machine::leaveAll();
    machines.clear();
    ApiClient::instance().setConnectivity(nullptr);
    ServiceConfig::uninstall();
    TextTable::instance().clear();
    drainEvents();
}

Machine& SyncWorld::addMachine(const QString& name)
{
    machines.push_back(std::make_unique<Machine>(name));
    Machine& m = *machines.back();
    use(m);
    // Only the first machine registers and activates; later ones just sign in to the same account.
    if (!m_accountCreated) {
        const TransportResult created =
            run(AccountRequests::sendCreateAccount(kUser, kPassword, QStringLiteral("a hint")));
        EXPECT_TRUE(created.ok);
        const QString code = service.activationCode(kUser);
        EXPECT_EQ(code.size(), 6);
        EXPECT_TRUE(run(AccountRequests::sendActivation(kUser, code)).ok);
        m_accountCreated = true;
    }
    AccountOperations operations(page, feedback);
    EXPECT_EQ(run(operations.signIn(kUser, kPassword, true)), AccountOutcome::Done)
        << feedback.toasts.join(", ").toStdString();
    // The sign-in's own page callbacks do not start a pass here (there is no main screen).
    settle();
    m.signedIn(AppState::instance().accountToken().value_or(QString()));
    // The first use() had no token yet; this one enters the machine signed in.
    use(m);
    return m;
}

QString SyncWorld::sync(Machine& m)
{
    use(m);
    return syncNow();
}

QString SyncWorld::syncNow()
{
    settle();
    EventRecorder<DoneNotice> done;
    // Taken after settling, so only the pass below counts: from 4 the counter must reach exactly
    // 5.
    const quint64 before = SyncEngine::instance().passesStarted();
    run(SyncEngine::instance().runSync());
    settle();
    EXPECT_EQ(SyncEngine::instance().passesStarted(), before + 1) << "no pass ran";
    const std::vector<DoneNotice>& notices = done.received();
    return notices.empty() ? QString() : notices.back().text;
}

void SyncWorld::settle()
{
    run(SyncEngine::instance().waitUntilIdle());
    drainEvents();
}

VaultSnapshot SyncWorld::snapshot(Machine& m)
{
    use(m);
    settle();
    return snapshotOfVault(m.databasePath(), m.userDirectory());
}

VaultSnapshot SyncWorld::serviceSnapshot(Machine& m)
{
    use(m);
    settle();
    return snapshotOfService(service.heldFiles(serviceUserGuid()));
}

void SyncWorld::cutBefore(int n)
{
    hook->cutBefore(n);
}

void SyncWorld::restart()
{
    // A failed assertion here returns from restart() only; the calling test runs on.
    ASSERT_TRUE(service.start()) << service.error().toStdString();
}

} // namespace kavira::test
