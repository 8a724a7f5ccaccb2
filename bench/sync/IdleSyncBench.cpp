// An idle synchronisation of a vault that the local kavira-service already holds whole (50,000 entries):
// the pass asks for the stamps, finds nothing to send or fetch, and ends. Timed in two cases:
//   - nothing changed since the last pass (the service answers from its cached reply);
//   - right after this machine sent a change of one entry (the service's stamps are then those of a new
//     revision: before, it built the whole reply again from its database).
// Reference in the same run: the wire cost, curl fetching the same stamps reply (signed as the client
// signs it, asking for gzip as the client does). Runs alternate, medians are compared.
//
//   sync_idle_bench [ENTRIES] [RUNS]   (defaults 50000 7)
#include "account/AccountOperations.h"
#include "server/AccountRequests.h"
#include "server/ApiTransport.h"
#include "server/ServiceConfig.h"
#include "session/AppState.h"
#include "store/ItemRepository.h"
#include "store/VaultDatabase.h"
#include "store/VaultItem.h"
#include "support/BenchVault.h"
#include "support/LiveService.h"
#include "support/QuietSession.h"
#include "support/TestEnvironment.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kavira;

namespace {

const QString kUser = QStringLiteral("idle@example.com");
const QString kPassword = QStringLiteral("benchmark master password");

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "sync_idle_bench: %s\n", qPrintable(why));
    std::exit(1);
}

double timedPass()
{
    QElapsedTimer timer;
    timer.start();
    const bool ran = QCoro::waitFor(SyncEngine::instance().runSync());
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (!ran) {
        fail("no pass ran");
    }
    if (SyncEngine::instance().lastFailure()) {
        fail("the pass failed: " + *SyncEngine::instance().lastFailure());
    }
    return ms;
}

// A pass that had nothing to do.
double timedIdlePass()
{
    const double ms = timedPass();
    const SyncPlan& plan = SyncEngine::instance().lastPlan();
    if (!plan.itemsToServer.isEmpty() || !plan.itemsToLocal.isEmpty() || !plan.foldersToServer.isEmpty() ||
        !plan.foldersToLocal.isEmpty()) {
        fail("the idle pass found work: " + plan.diagnosticLine());
    }
    return ms;
}

// The signed stamps request as a curl configuration, asking for gzip.
void writeCurlConfig(const QString& path)
{
    const QString base = ServiceConfig::current().serviceBaseAddress().toString();
    RequestParams params{{"email", kUser}, {"token", *AppState::instance().accountToken()}};
    params.set("ts", ApiTransport::timestampText(QDateTime::currentMSecsSinceEpoch() * 1000));
    QFile config(path);
    config.open(QIODevice::WriteOnly | QIODevice::Truncate);
    config.write(("url = \"" + base + "v2/api/apps/dataBase?" + QString::fromLatin1(params.toFormQuery()) +
                  "\"\nheader = \"SIGN: " + ApiTransport::requestSignature(params) +
                  "\"\noutput = \"/dev/null\"\n")
                     .toUtf8());
}

double timedCurl(const QString& configPath)
{
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--fail"),
                QStringLiteral("--compressed"), QStringLiteral("--config"), configPath});
    if (!curl.waitForFinished(600000) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
        fail("curl failed: " + QString::fromUtf8(curl.readAllStandardError()));
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string listed(const std::vector<double>& values)
{
    QStringList texts;
    for (double value : values) {
        texts.append(QString::number(value, 'f', 0));
    }
    return texts.join(QStringLiteral(", ")).toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    if (!root.isValid()) {
        return 1;
    }
    test::isolateEnvironment(root.path());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavira"));
    QCoreApplication::setApplicationName(QStringLiteral("kavira-idle-bench"));
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
        }
    });
    const QStringList arguments = QCoreApplication::arguments();
    const int entries = arguments.size() > 1 ? arguments[1].toInt() : 50000;
    const int runs = std::max(1, arguments.size() > 2 ? arguments[2].toInt() : 7);

    if (!test::LiveService::available()) {
        fail("kavira-service is not part of this build");
    }
    test::LiveService service(test::LiveService::ClientConfig::Install);
    if (!service.start()) {
        fail("the service did not start: " + service.error());
    }
    qputenv("HOME", root.path().toUtf8());
    qputenv("XDG_DATA_HOME", (root.path() + "/.local/share").toUtf8());
    if (!QCoro::waitFor(AccountRequests::sendCreateAccount(kUser, kPassword, QString())).ok ||
        !QCoro::waitFor(AccountRequests::sendActivation(kUser, service.activationCode(kUser))).ok) {
        fail("account not created");
    }
    test::QuietPage page;
    test::QuietFeedback feedback;
    AccountOperations operations(page, feedback);
    if (QCoro::waitFor(operations.signIn(kUser, kPassword, true)) != AccountOutcome::Done) {
        fail("sign-in failed");
    }
    std::printf("seeding %d entries...\n", entries);
    test::fillBenchVault(entries, kPassword);
    std::printf("upload pass: %.0f ms\n", timedPass());
    const VaultHandle vault = QCoro::waitFor(VaultDatabase::instance().vault());
    const qint64 changed =
        QCoro::waitFor(vault.query(QStringLiteral("SELECT min(PassItemID) AS id FROM PassItem")))
            .first()
            .value("id")
            .toLongLong();

    const QString configPath = root.path() + "/curl.conf";
    std::vector<double> curls;
    std::vector<double> idle;
    std::vector<double> afterChange;
    for (int run = 0; run < runs; ++run) {
        writeCurlConfig(configPath);
        curls.push_back(timedCurl(configPath));
        idle.push_back(timedIdlePass());
        // One entry changes here and goes up; the next pass has nothing to do, but the stamps it asks
        // for are those of the account's new revision.
        VaultItem item;
        item.id = changed;
        item.order = run + 1;
        QCoro::waitFor(ItemRepository::setItemOrder(item));
        timedPass();
        afterChange.push_back(timedIdlePass());
    }

    const double wire = median(curls);
    std::printf("curl fetching the stamps reply of %d entries (gzip): median %.1f ms (runs %s)\n", entries,
                wire, listed(curls).c_str());
    std::printf("idle pass, nothing changed: median %.1f ms (runs %s)\n", median(idle), listed(idle).c_str());
    std::printf("idle pass after one entry went up: median %.1f ms (runs %s)\n", median(afterChange),
                listed(afterChange).c_str());
    std::printf("ratio idle pass / wire cost: %.1f; after a change: %.1f (target <= 2)\n",
                median(idle) / wire, median(afterChange) / wire);
    QCoro::waitFor(VaultDatabase::instance().closeVault());
    service.stop();
    return 0;
}
