// Search benchmark.
//
// A vault with one folder of 10,000 entries (seven encrypted texts each), the real main screen on
// the offscreen platform with that folder selected. A word is typed into the search box key by key
// (QTest::keyClick); after each key the event loop runs until the list has been loaded again and
// filtered. A 1 ms timer on the UI thread measures the longest gap between its ticks, i.e. the
// longest stretch the UI thread was blocked, per keystroke. Printed: the worst keystroke against
// the target (<= 16 ms), each keystroke's figure, the same gap on an idle UI thread (the machine's
// own noise), the wall time from key to list, and the UI-thread cost of the filter alone.
// Runs in a temporary HOME; nothing of the user's files is touched.

#include "protect/FieldCipher.h"
#include "screens/vault/FolderColumn.h"
#include "screens/vault/ItemArea.h"
#include "screens/vault/ItemListColumn.h"
#include "screens/vault/ItemListRelease.h"
#include "screens/vault/MainScreen.h"
#include "screens/vault/VaultViewState.h"
#include "session/AppState.h"
#include "shell/Preferences.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Theme.h"
#include "store/RowSql.h"
#include "store/VaultDatabase.h"
#include "support/BenchVault.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

using namespace kavira;

namespace {

constexpr int kEntries = 10000;
const QString kPassword = QStringLiteral("benchmark master password");
// Typed key by key; every prefix matches a different share of the titles.
const QString kWord = QStringLiteral("title 99");
constexpr int kRounds = 5;

template <class T> T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Ticks a 1 ms timer on the UI thread and keeps the longest gap between two ticks, in wall time
// (what the user feels, stretched when other programs take the cores) and in the UI thread's own
// CPU time (the work done in that stretch, whatever else runs on the machine).
class GapMeter
{
public:
    struct Gaps
    {
        double wallMs = 0;
        double cpuMs = 0;
    };

    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_longest = {};
        m_sinceTick.start();
        m_cpuAtTick = threadCpuMs();
        m_timer.start();
    }
    // Keeps ticking for ms more (the tick after the last work closes its gap), then stops.
    Gaps finish(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        m_timer.stop();
        return m_longest;
    }

private:
    void tick()
    {
        const double cpu = threadCpuMs();
        m_longest.wallMs = std::max(m_longest.wallMs, static_cast<double>(m_sinceTick.nsecsElapsed()) / 1e6);
        m_longest.cpuMs = std::max(m_longest.cpuMs, cpu - m_cpuAtTick);
        m_sinceTick.restart();
        m_cpuAtTick = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_cpuAtTick = 0;
    Gaps m_longest;
};

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        // Blocks until something happens (the listing's result, a meter tick): no spinning that
        // would take a core from the SQL worker.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

int expectedMatches(const QString& typed)
{
    int count = 0;
    for (int i = 0; i < kEntries; ++i) {
        count += test::benchText("title", i, 20).contains(typed) ? 1 : 0;
    }
    return count;
}

} // namespace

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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavira"));
    QCoreApplication::setApplicationName(QStringLiteral("kavira-bench"));
    Glyphs::loadFont();
    loadTexts(QStringLiteral("en_US"));
    Theme::instance().apply(false);

    const QString user = QStringLiteral("bench@example.com");
    AppState::instance().setCurrentUser(CurrentUser(user, kPassword, QString()));
    Preferences::instance().setLastUserName(user);

    QElapsedTimer clock;
    clock.start();
    const qint64 folder = test::fillBenchVault(kEntries, kPassword);
    std::printf("vault: %d entries x 7 encrypted fields written in %.0f ms\n", kEntries,
                static_cast<double>(clock.elapsed()));

    QWidget window;
    window.resize(1200, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* screen = new MainScreen;
    layout->addWidget(screen);
    window.show();
    FolderColumn& folders = screen->folderColumn();
    ItemListColumn& list = screen->itemArea().itemList();
    QLineEdit* box = screen->itemArea().searchBox();
    auto& state = VaultViewState::instance();

    if (!waitUntil([&] { return folders.reloadsRunning() == 0 && state.folderList().size() == 3; })) {
        std::fprintf(stderr, "the folder list did not load\n");
        return 1;
    }
    folders.tap(folder);
    if (!waitUntil([&] { return list.listingsRunning() == 0 && state.itemList().size() == kEntries; })) {
        std::fprintf(stderr, "the folder did not list its %d entries\n", kEntries);
        return 1;
    }

    // The machine's own noise: the same meter over an idle second.
    GapMeter meter;
    meter.start();
    const GapMeter::Gaps idle = meter.finish(1000);

    // kRounds times: clear the box, then type the word key by key. Per key, the worst of the rounds.
    box->setFocus();
    const qsizetype keys = kWord.size();
    std::vector<GapMeter::Gaps> worstPerKey(static_cast<std::size_t>(keys));
    std::vector<double> wallPerKey(static_cast<std::size_t>(keys), 0);
    for (int round = 0; round < kRounds; ++round) {
        box->clear();
        waitUntil([&] { return list.listingsRunning() == 0 && state.itemList().size() == kEntries; });
        ItemListRelease::waitForAll();
        QString typed;
        for (qsizetype k = 0; k < keys; ++k) {
            const QChar key = kWord[k];
            typed += key;
            const int before = list.listingsStarted();
            meter.start();
            clock.restart();
            QTest::keyClick(box, key.toLatin1());
            const bool loaded =
                waitUntil([&] { return list.listingsStarted() > before && list.listingsRunning() == 0; });
            const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            const GapMeter::Gaps gaps = meter.finish(5);
            auto& worst = worstPerKey[static_cast<std::size_t>(k)];
            worst.wallMs = std::max(worst.wallMs, gaps.wallMs);
            worst.cpuMs = std::max(worst.cpuMs, gaps.cpuMs);
            wallPerKey[static_cast<std::size_t>(k)] += wall / kRounds;
            if (!loaded || state.searchText() != typed || state.itemList().size() != expectedMatches(typed)) {
                std::fprintf(stderr, "after \"%s\" the list holds %lld entries, expected %d\n",
                             qPrintable(typed), static_cast<long long>(state.itemList().size()),
                             expectedMatches(typed));
                return 1;
            }
        }
    }

    // The filter alone, on the UI thread: 10,000 titles against a text, fastest of 20.
    const QList<VaultItem> all = [&] {
        state.setSearchText(QString());
        waitUntil([&] { return list.listingsRunning() == 0 && state.itemList().size() == kEntries; });
        return state.itemList();
    }();
    double filterMs = 1e9;
    qsizetype kept = 0;
    for (int r = 0; r < 20; ++r) {
        clock.restart();
        kept += ItemListColumn::filtered(all, QStringLiteral("title 99")).size();
        filterMs = std::min(filterMs, static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }

    double worstWall = 0;
    double worstCpu = 0;
    for (const auto& gaps : worstPerKey) {
        worstWall = std::max(worstWall, gaps.wallMs);
        worstCpu = std::max(worstCpu, gaps.cpuMs);
    }
    std::printf(
        "typing \"%s\" into the search of a %d-entry folder, %d rounds; longest UI-thread stretch per "
        "keystroke (target <= 16 ms):\n",
        qPrintable(kWord), kEntries, kRounds);
    std::printf("  wall time between 1 ms ticks: %.1f ms   [per key:", worstWall);
    for (const auto& gaps : worstPerKey) {
        std::printf(" %.1f", gaps.wallMs);
    }
    std::printf("]\n  UI-thread CPU time between ticks: %.1f ms   [per key:", worstCpu);
    for (const auto& gaps : worstPerKey) {
        std::printf(" %.1f", gaps.cpuMs);
    }
    std::printf("]\n  key to filtered list (wall, mean; the listing runs on the SQL worker):");
    for (double wall : wallPerKey) {
        std::printf(" %.0f", wall);
    }
    std::printf(
        " ms\n  idle UI thread, same meter over 1 s: %.1f ms wall, %.1f ms CPU; the filter alone on %d "
        "titles: %.2f ms (%lld kept)\n",
        idle.wallMs, idle.cpuMs, kEntries, filterMs, static_cast<long long>(kept / 20));

    delete screen;
    await(VaultDatabase::instance().deleteVaultFile());
    return 0;
}
