// kavira-cli's add-item as a script runs it: a new process each time, against the local kavira-service
// on loopback, in a machine whose vault holds 10,000 entries and in one whose vault is empty. Runs
// alternate between the two; the medians and their ratio are printed (goal: full / empty <= 1.5), with
// the requests one command sent (sign-ins and stamps requests by name).
//
//   cli_add_item_bench [ENTRIES] [RUNS]   (defaults 10000 9)
#include "account/AccountOperations.h"
#include "server/AccountRequests.h"
#include "store/VaultDatabase.h"
#include "support/BenchVault.h"
#include "support/LiveService.h"
#include "support/QuietSession.h"
#include "support/TestEnvironment.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kavira;

namespace {

const QString kFullUser = QStringLiteral("full@example.com");
const QString kEmptyUser = QStringLiteral("empty@example.com");
const QString kPassword = QStringLiteral("benchmark master password");

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "cli_add_item_bench: %s\n", qPrintable(why));
    std::exit(1);
}

void createAccount(const test::LiveService& service, const QString& user)
{
    if (!QCoro::waitFor(AccountRequests::sendCreateAccount(user, kPassword, QString())).ok ||
        !QCoro::waitFor(AccountRequests::sendActivation(user, service.activationCode(user))).ok) {
        fail("account not created: " + user);
    }
}

// One kavira-cli process; its wall time from start to end in milliseconds.
double timedCli(const test::LiveService& service, const QString& home, const QStringList& arguments)
{
    QElapsedTimer timer;
    timer.start();
    QString output;
    const int status =
        service.runClient(QStringLiteral(KAVIRA_CLI_BINARY), home, kPassword, arguments, &output);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (status != 0) {
        fail(QStringLiteral("kavira-cli %1 ended with %2").arg(arguments.join(' ')).arg(status));
    }
    return ms;
}

QStringList addItem(const QString& user, int run)
{
    return {QStringLiteral("add-item"),         QStringLiteral("--email"), user,
            QStringLiteral("--folder"),         QStringLiteral("0"),       QStringLiteral("--title"),
            QStringLiteral("added %1").arg(run)};
}

// "userLogin 1, dataBase 2, ..." for the requests served since the last call.
QString requestCounts(test::LiveService& service)
{
    QMap<QString, int> counts;
    for (const QString& request : service.takeRequests()) {
        const QString path = request.section(QLatin1Char(' '), 1, 1).section(QLatin1Char('?'), 0, 0);
        ++counts[path.section(QLatin1Char('/'), -1)];
    }
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        parts.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
    }
    return parts.join(QStringLiteral(", "));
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
    // The full machine's home is this process's own: the vault seeded here is the one kavira-cli opens.
    const QString fullHome = root.filePath(QStringLiteral("full"));
    const QString emptyHome = root.filePath(QStringLiteral("empty"));
    QDir().mkpath(fullHome);
    QDir().mkpath(emptyHome);
    test::isolateEnvironment(fullHome);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavira"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavira"));
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
        }
    });
    const QStringList arguments = QCoreApplication::arguments();
    const int entries = arguments.size() > 1 ? arguments[1].toInt() : 10000;
    const int runs = std::max(1, arguments.size() > 2 ? arguments[2].toInt() : 9);

    if (!test::LiveService::available()) {
        fail("kavira-service is not part of this build");
    }
    test::LiveService service(test::LiveService::ClientConfig::Install);
    if (!service.start()) {
        fail("the service did not start: " + service.error());
    }
    createAccount(service, kFullUser);
    createAccount(service, kEmptyUser);

    // The full vault: seeded here and sent up, so that service and vault hold the same 10,000 entries.
    {
        test::QuietPage page;
        test::QuietFeedback feedback;
        AccountOperations operations(page, feedback);
        if (QCoro::waitFor(operations.signIn(kFullUser, kPassword, true)) != AccountOutcome::Done) {
            fail("sign-in failed");
        }
        std::printf("seeding %d entries...\n", entries);
        test::fillBenchVault(entries, kPassword);
        if (!QCoro::waitFor(SyncEngine::instance().runSync()) || SyncEngine::instance().lastFailure()) {
            fail("the upload pass failed");
        }
        QCoro::waitFor(VaultDatabase::instance().closeVault());
    }
    // The empty one: its first command creates it. One warm-up command each.
    timedCli(service, emptyHome, {QStringLiteral("sync"), QStringLiteral("--email"), kEmptyUser});
    timedCli(service, fullHome, {QStringLiteral("sync"), QStringLiteral("--email"), kFullUser});
    service.takeRequests();

    std::vector<double> empty;
    std::vector<double> full;
    QString emptyRequests;
    QString fullRequests;
    for (int run = 0; run < runs; ++run) {
        empty.push_back(timedCli(service, emptyHome, addItem(kEmptyUser, run)));
        emptyRequests = requestCounts(service);
        full.push_back(timedCli(service, fullHome, addItem(kFullUser, run)));
        fullRequests = requestCounts(service);
    }

    std::printf("add-item, empty vault: median %.1f ms (runs %s)\n", median(empty), listed(empty).c_str());
    std::printf("  requests of one command: %s\n", qPrintable(emptyRequests));
    std::printf("add-item, %d entries: median %.1f ms (runs %s)\n", entries, median(full),
                listed(full).c_str());
    std::printf("  requests of one command: %s\n", qPrintable(fullRequests));
    std::printf("ratio %d entries / empty: %.2f (goal <= 1.5)\n", entries, median(full) / median(empty));
    service.stop();
    return 0;
}
