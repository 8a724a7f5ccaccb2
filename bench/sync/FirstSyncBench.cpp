// A first synchronisation into an empty vault: 10,000 entries and 100 pictures of 100 KB from the
// local kavira-service, timed from the start of the pass to its end (stamps request, fetch of every
// record, writing them, 100 downloads). Reference in the same run: curl fetching the same bytes
// from the same service (the two signed requests with the same parameters, then the 100 files, one
// connection), and the ratio of the two.
//
//   sync_first_bench [ENTRIES] [ATTACHMENTS] [KILOBYTES] [RUNS]   (defaults 10000 100 100 3)
//
// The runs alternate (curl, then a fresh machine), so that a change in the machine's load falls on
// both sides alike. Beside the times it prints the CPU time each side used (every thread of this
// process during a pass; curl's process), which other load on the machine changes far less than
// the times: a change of the client's work per file shows there even when the times are noisy.
#include "account/AccountOperations.h"
#include "attachments/AttachmentStore.h"
#include "server/AccountRequests.h"
#include "server/ApiTransport.h"
#include "server/ServiceConfig.h"
#include "session/AppState.h"
#include "store/RowSql.h"
#include "store/VaultDatabase.h"
#include "store/VaultItem.h"
#include "support/LiveService.h"
#include "support/QuietSession.h"
#include "support/TestEnvironment.h"
#include "sync/AttachmentTransfer.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace kavira;

namespace {

const QString kUser = QStringLiteral("bench@example.com");
const QString kPassword = QStringLiteral("benchmark master password");

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "sync_first_bench: %s\n", qPrintable(why));
    std::exit(1);
}

// Points HOME and the data folder at machine's own folder, as on another computer.
void becomeMachine(const QString& root, const QString& machine)
{
    QCoro::waitFor(VaultDatabase::instance().closeVault());
    const QByteArray home = (root + "/" + machine).toUtf8();
    QDir().mkpath(QString::fromUtf8(home));
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/.local/share");
}

void signIn()
{
    test::QuietPage page;
    test::QuietFeedback feedback;
    AccountOperations operations(page, feedback);
    if (QCoro::waitFor(operations.signIn(kUser, kPassword, true)) != AccountOutcome::Done) {
        fail("sign-in failed");
    }
}

// Entries written straight into the vault in one job, as a long-used vault holds them.
void seedVault(int entries, int attachments, int kilobytes)
{
    const QString secret = kPassword;
    QList<VaultItem> items;
    QRandomGenerator random(42);
    for (int i = 0; i < entries; ++i) {
        VaultItem item;
        item.folderId = 0;
        item.order = i + 1;
        item.guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        item.name = QStringLiteral("Entry %1").arg(i);
        item.loginName = QStringLiteral("user%1@example.com").arg(i);
        item.password = QStringLiteral("password-%1-%2").arg(i).arg(random.generate());
        item.url = QStringLiteral("https://site%1.example.com/login").arg(i);
        item.other1 = QStringLiteral("a note about entry %1").arg(i);
        item.color = QStringLiteral("42A5F5");
        item.icon = QStringLiteral("E");
        item.lastUpdate = QDateTime::currentDateTime();
        item.imageTime = item.lastUpdate;
        item.audioTime = item.lastUpdate;
        item.photoTime = item.lastUpdate;
        item.isImage = i < attachments ? 1 : 0;
        items.append(item);
    }
    const VaultHandle vault = QCoro::waitFor(VaultDatabase::instance().vault());
    auto inserting = vault.run([items, secret](SqlConnection& db) {
        db.transaction([&] {
            for (const VaultItem& item : items) {
                const RowSql insert = RowSql::insertOrReplace(QStringLiteral("PassItem"), item.toRow(secret));
                db.insert(insert.sql, insert.params);
            }
        });
    });
    QCoro::waitFor(std::move(inserting));
    for (int i = 0; i < attachments; ++i) {
        QByteArray picture(kilobytes * 1024, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(picture.data()), picture.size() / 4);
        QCoro::waitFor(AttachmentStore::storeAttachment(*items[i].guid, AttachmentKind::Picture, picture));
    }
}

// User and system CPU time in ms: of every thread of this process (RUSAGE_SELF), or of its children
// that ended and were waited for (RUSAGE_CHILDREN: curl, not the service, which runs until the end).
double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// CPU time in ms of each thread of this process now, summed by the thread's name (from
// /proc/self/task/*/schedstat, which counts in nanoseconds).
std::map<std::string, double> cpuMsByThread()
{
    std::map<std::string, double> byName;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) {
            continue; // the thread ended meanwhile
        }
        const std::string name = comm.readAll().trimmed().toStdString();
        byName[name] += stat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return byName;
}

struct Timed
{
    double ms = 0;
    double cpuMs = 0;
    std::map<std::string, double> cpuMsByThread;
};

Timed timedPass()
{
    QElapsedTimer timer;
    const double cpuBefore = cpuMs(RUSAGE_SELF);
    std::map<std::string, double> threads = cpuMsByThread();
    timer.start();
    const bool ran = QCoro::waitFor(SyncEngine::instance().runSync());
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const double cpu = cpuMs(RUSAGE_SELF) - cpuBefore;
    if (!ran) {
        fail("no pass ran");
    }
    // Threads that ended during the pass are missing here; their time is in the total.
    for (auto& [name, ms] : threads) {
        ms = -ms;
    }
    for (const auto& [name, ms] : cpuMsByThread()) {
        threads[name] += ms;
    }
    return {ms, cpu, threads};
}

QString configLine(const QString& key, const QString& value)
{
    return key + QStringLiteral(" = \"") + value + QStringLiteral("\"\n");
}

// The curl configuration: the stamps request and the fetch, signed as the client signs them, then
// every file, each written to /dev/null, all over one connection.
QString curlConfig(const QJsonObject& stamps)
{
    const QString base = ServiceConfig::current().serviceBaseAddress().toString();
    const AppState& state = AppState::instance();
    QStringList items;
    QStringList files;
    for (const QJsonValue& value : stamps.value("items").toArray()) {
        const QJsonObject item = value.toObject();
        items.append(item.value("GUID").toString());
        if (item.value("isImage").toInt() > 0) {
            files.append(item.value("GUID").toString() + "_i.l");
        }
    }
    const QString ts = ApiTransport::timestampText(QDateTime::currentMSecsSinceEpoch() * 1000);
    RequestParams stampParams{{"email", state.currentUser()->userName()}, {"token", *state.accountToken()}};
    stampParams.set("ts", ts);
    QString config;
    config +=
        configLine("url", base + "v2/api/apps/dataBase?" + QString::fromLatin1(stampParams.toFormQuery()));
    config += configLine("header", "SIGN: " + ApiTransport::requestSignature(stampParams));
    config += configLine("output", "/dev/null");
    // The records in slices of 2,000 GUIDs, as the client asks for them (curl reads configuration
    // lines of up to 100 KB, so it could not take many more at once).
    static_assert(SyncEngine::kGuidsPerFetch == 2000);
    for (qsizetype first = 0; first < items.size(); first += 2000) {
        RequestParams fetchParams{{"email", state.currentUser()->userName()},
                                  {"token", *state.accountToken()},
                                  {"classes", QString()},
                                  {"items", items.mid(first, 2000).join(',')}};
        fetchParams.set("ts", ts);
        config += "next\n";
        config +=
            configLine("url", base + "v2/api/apps/data?" + QString::fromLatin1(fetchParams.toFormQuery()));
        config += configLine("header", "SIGN: " + ApiTransport::requestSignature(fetchParams));
        config += configLine("output", "/dev/null");
    }
    const QString userGuid = stamps.value("user_guid").toString();
    for (const QString& file : files) {
        config += "next\n";
        config += configLine("url", base + "upload/" + userGuid + "/" + file);
        config += configLine("output", "/dev/null");
    }
    return config;
}

Timed timedCurl(const QString& configPath)
{
    QProcess curl;
    QElapsedTimer timer;
    const double cpuBefore = cpuMs(RUSAGE_CHILDREN);
    timer.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--fail"),
                QStringLiteral("--compressed"), QStringLiteral("--config"), configPath});
    if (!curl.waitForFinished(600000) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
        fail("curl failed: " + QString::fromUtf8(curl.readAllStandardError()));
    }
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    return {ms, cpuMs(RUSAGE_CHILDREN) - cpuBefore, {}};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    QCoreApplication::setApplicationName(QStringLiteral("kavira-sync-bench"));
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
        }
    });

    const QStringList arguments = QCoreApplication::arguments();
    const int entries = arguments.size() > 1 ? arguments[1].toInt() : 10000;
    const int attachments = arguments.size() > 2 ? arguments[2].toInt() : 100;
    const int kilobytes = arguments.size() > 3 ? arguments[3].toInt() : 100;
    const int runs = std::max(1, arguments.size() > 4 ? arguments[4].toInt() : 3);
    // Downloads in flight at once (the client's default unless given).
    if (arguments.size() > 5) {
        AttachmentTransfer::setTransfersInFlight(std::max(1, arguments[5].toInt()));
    }
    std::printf("attachment downloads in flight: %d\n", AttachmentTransfer::transfersInFlight());

    if (!test::LiveService::available()) {
        fail("kavira-service is not part of this build");
    }
    test::LiveService service(test::LiveService::ClientConfig::Install);
    if (!service.start()) {
        fail("the service did not start: " + service.error());
    }

    // The machine that fills the service.
    becomeMachine(root.path(), "source");
    if (!QCoro::waitFor(AccountRequests::sendCreateAccount(kUser, kPassword, QString())).ok) {
        fail("account not created");
    }
    if (!QCoro::waitFor(AccountRequests::sendActivation(kUser, service.activationCode(kUser))).ok) {
        fail("account not activated");
    }
    signIn();
    std::printf("seeding %d entries and %d pictures of %d KB...\n", entries, attachments, kilobytes);
    seedVault(entries, attachments, kilobytes);
    std::printf("upload pass of the same vault: %.0f ms\n", timedPass().ms);

    const TransportResult stamps = QCoro::waitFor(ApiTransport::sendSigned(
        "v2/api/apps/dataBase",
        RequestParams{{"email", kUser}, {"token", *AppState::instance().accountToken()}}));
    const QString configPath = root.path() + "/curl.conf";

    // Fresh machines, each signing in with an empty vault: their first pass is the measurement.
    std::vector<double> passes;
    std::vector<double> curls;
    std::vector<double> passCpus;
    std::vector<double> curlCpus;
    std::map<std::string, double> threadCpus;
    for (int run = 0; run < runs; ++run) {
        QFile config(configPath);
        config.open(QIODevice::WriteOnly | QIODevice::Truncate);
        config.write(curlConfig(stamps.body.toObject().value("data").toObject()).toUtf8());
        config.close();
        const Timed curl = timedCurl(configPath);
        curls.push_back(curl.ms);
        curlCpus.push_back(curl.cpuMs);

        becomeMachine(root.path(), QStringLiteral("fresh%1").arg(run));
        signIn();
        const Timed pass = timedPass();
        passes.push_back(pass.ms);
        passCpus.push_back(pass.cpuMs);
        for (const auto& [name, ms] : pass.cpuMsByThread) {
            threadCpus[name] += ms / runs;
        }
        const VaultHandle vault = QCoro::waitFor(VaultDatabase::instance().vault());
        const QList<SqlRow> rows = QCoro::waitFor(
            vault.query(QStringLiteral("SELECT count(*) AS n, sum(PassItemIsImage) AS files FROM PassItem")));
        const qint64 count = rows.first().value("n").toLongLong();
        const qint64 files = rows.first().value("files").toLongLong();
        if (count != entries || files != attachments) {
            fail(QStringLiteral("the first pass brought %1 entries and %2 files").arg(count).arg(files));
        }
    }

    const double pass = median(passes);
    const double reference = median(curls);
    const auto list = [](const std::vector<double>& values) {
        QStringList texts;
        for (double value : values) {
            texts.append(QString::number(value, 'f', 0));
        }
        return texts.join(QStringLiteral(", ")).toStdString();
    };
    std::printf("first sync of %d entries and %d x %d KB pictures into an empty vault: median %.0f ms "
                "(runs %s)\n",
                entries, attachments, kilobytes, pass, list(passes).c_str());
    std::printf("curl fetching the same bytes (stamps, records, files, one connection): median %.0f ms "
                "(runs %s)\n",
                reference, list(curls).c_str());
    std::printf("ratio first sync / curl: %.1f\n", pass / reference);
    std::printf("CPU time: the client's threads in a pass median %.0f ms (runs %s), curl median %.0f ms "
                "(runs %s), ratio %.1f\n",
                median(passCpus), list(passCpus).c_str(), median(curlCpus), list(curlCpus).c_str(),
                median(passCpus) / median(curlCpus));
    std::string byThread;
    for (const auto& [name, ms] : threadCpus) {
        if (ms >= 1) {
            byThread += (byThread.empty() ? "" : ", ") + name + " " + std::to_string(std::lround(ms)) + " ms";
        }
    }
    std::printf("the client's CPU time in a pass by thread (mean): %s\n", byThread.c_str());
    QCoro::waitFor(VaultDatabase::instance().closeVault());
    service.stop();
    return 0;
}
