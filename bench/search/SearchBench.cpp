// Search benchmark.
//
// A vault with one folder of 10,000 entries and one of 50,000 (seven encrypted texts each), the
// real main screen on the offscreen platform. For each folder, a word is typed into the search box
// key by key at one key every 60 ms, without waiting for anything between keys, as a person types:
// whatever the keys leave queued is part of the figure. Measured per round: the time from the last
// key event to the list model holding the filtered rows (target <= 50 ms at 10,000 entries, <= 150
// ms at 50,000), and, with a 1 ms timer on the UI thread, the longest gap between its ticks while
// the keys are typed and the list settles, i.e. the longest stretch the UI thread was blocked
// (target <= 16 ms). Also printed: the same gap on an idle UI thread (the machine's own noise) and
// the UI-thread cost of the filter alone.
// Usage: search_bench [ROUNDS] [ENTRIES...]   (defaults: 3 rounds, 10000 and 50000 entries)
// Runs in a temporary HOME; nothing of the user's files is touched.

#include "protect/FieldCipher.h"
#include "screens/vault/FolderColumn.h"
#include "screens/vault/ItemArea.h"
#include "screens/vault/ItemListColumn.h"
#include "screens/vault/ItemListModel.h"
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
#include <optional>
#include <vector>

using namespace kavira;

namespace {

const QString kPassword = QStringLiteral("benchmark master password");
// Typed key by key: every prefix matches a different share of the titles, the whole word one.
const QString kWord = QStringLiteral("title 9999");
constexpr int kKeyIntervalMs = 60;

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 600000)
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

int expectedMatches(int entries, const QString& typed)
{
    int count = 0;
    for (int i = 0; i < entries; ++i) {
        count += test::benchText("title", i, 20).contains(typed) ? 1 : 0;
    }
    return count;
}

struct Round
{
    double lastKeyToListMs = 0;
    GapMeter::Gaps stall;
};

struct FolderFigures
{
    int entries = 0;
    std::vector<Round> rounds;
    GapMeter::Gaps idle;
    double filterMs = 0;
};

// One folder: select it, then rounds of clearing the box and typing the word at one key per 60 ms.
std::optional<FolderFigures> measureFolder(MainScreen& screen, qint64 folder, int entries, int rounds)
{
    FolderColumn& folders = screen.folderColumn();
    ItemListColumn& list = screen.itemArea().itemList();
    QLineEdit* box = screen.itemArea().searchBox();
    auto& state = VaultViewState::instance();
    FolderFigures figures;
    figures.entries = entries;

    box->clear();
    folders.tap(folder);
    if (!waitUntil([&] {
            return list.listingsRunning() == 0 && state.selectedFolderId() == folder &&
                   list.model()->rowCount() == entries;
        })) {
        std::fprintf(stderr, "the folder did not list its %d entries\n", entries);
        return std::nullopt;
    }

    // The machine's own noise: the same meter over an idle second.
    GapMeter meter;
    meter.start();
    figures.idle = meter.finish(1000);

    const int expected = expectedMatches(entries, kWord);
    QElapsedTimer clock;
    box->setFocus();
    for (int round = 0; round < rounds; ++round) {
        box->clear();
        if (!waitUntil([&] { return list.listingsRunning() == 0 && list.model()->rowCount() == entries; })) {
            std::fprintf(stderr, "the cleared search did not show the whole folder\n");
            return std::nullopt;
        }
        ItemListRelease::waitForAll();

        // The moment the model holds the rows of the whole word, after its last key.
        qint64 lastKeyAt = -1;
        qint64 listedAt = -1;
        const QMetaObject::Connection watch =
            QObject::connect(list.model(), &QAbstractItemModel::modelReset, [&] {
                if (lastKeyAt >= 0 && listedAt < 0 && state.searchText() == kWord &&
                    list.model()->rowCount() == expected) {
                    listedAt = clock.nsecsElapsed();
                }
            });
        qsizetype typed = 0;
        QTimer keys;
        keys.setTimerType(Qt::PreciseTimer);
        keys.setInterval(kKeyIntervalMs);
        QObject::connect(&keys, &QTimer::timeout, [&] {
            const bool last = typed + 1 == kWord.size();
            if (last) {
                keys.stop();
                lastKeyAt = clock.nsecsElapsed();
            }
            QTest::keyClick(box, kWord[typed].toLatin1());
            ++typed;
            // A model that already held the rows when the key event returned.
            if (last && listedAt < 0 && state.searchText() == kWord && list.model()->rowCount() == expected) {
                listedAt = clock.nsecsElapsed();
            }
        });
        clock.start();
        meter.start();
        keys.start();
        const bool listed = waitUntil([&] { return listedAt >= 0 && list.listingsRunning() == 0; });
        Round result;
        result.stall = meter.finish(5);
        QObject::disconnect(watch);
        if (!listed || list.model()->rowCount() != expected) {
            std::fprintf(stderr, "after \"%s\" the list holds %d entries, expected %d\n", qPrintable(kWord),
                         list.model()->rowCount(), expected);
            return std::nullopt;
        }
        result.lastKeyToListMs = static_cast<double>(listedAt - lastKeyAt) / 1e6;
        figures.rounds.push_back(result);
    }

    // The filter alone, on the UI thread: the folder's titles against the word, fastest of 20.
    box->clear();
    waitUntil([&] { return list.listingsRunning() == 0 && list.model()->rowCount() == entries; });
    QList<VaultItem> all;
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        all.append(list.model()->itemAt(row));
    }
    figures.filterMs = 1e9;
    for (int r = 0; r < 20; ++r) {
        clock.restart();
        const qsizetype kept = ItemListColumn::filtered(all, kWord).size();
        figures.filterMs = std::min(figures.filterMs, static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (kept != expected) {
            return std::nullopt;
        }
    }
    return figures;
}

void print(const FolderFigures& figures)
{
    const double target = figures.entries <= 10000 ? 50 : 150;
    std::vector<double> toList;
    GapMeter::Gaps worst;
    for (const Round& round : figures.rounds) {
        toList.push_back(round.lastKeyToListMs);
        worst.wallMs = std::max(worst.wallMs, round.stall.wallMs);
        worst.cpuMs = std::max(worst.cpuMs, round.stall.cpuMs);
    }
    std::printf("%d entries, \"%s\" typed at one key per %d ms, %zu rounds:\n", figures.entries,
                qPrintable(kWord), kKeyIntervalMs, figures.rounds.size());
    std::printf("  last key to filtered list: median %.1f ms, worst %.1f ms (target <= %.0f ms)  [rounds:",
                median(toList), *std::max_element(toList.begin(), toList.end()), target);
    for (double ms : toList) {
        std::printf(" %.1f", ms);
    }
    std::printf("]\n  longest UI-thread stretch while typing: %.1f ms wall, %.1f ms CPU (target <= 16 ms)  "
                "[rounds:",
                worst.wallMs, worst.cpuMs);
    for (const Round& round : figures.rounds) {
        std::printf(" %.1f", round.stall.wallMs);
    }
    std::printf(
        "]\n  idle UI thread, same meter over 1 s: %.1f ms wall, %.1f ms CPU; the filter alone: %.2f ms\n",
        figures.idle.wallMs, figures.idle.cpuMs, figures.filterMs);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const int value = std::atoi(argv[i]);
        if (value <= 0) {
            std::fprintf(stderr, "usage: search_bench [ROUNDS] [ENTRIES...]\n");
            return 2;
        }
        if (i == 1) {
            rounds = value;
        } else {
            sizes.push_back(value);
        }
    }
    if (sizes.empty()) {
        sizes = {10000, 50000};
    }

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
    std::vector<qint64> folderIds;
    for (const int entries : sizes) {
        clock.start();
        folderIds.push_back(test::fillBenchVault(entries, kPassword));
        std::printf("vault: a folder of %d entries x 7 encrypted fields written in %.0f ms\n", entries,
                    static_cast<double>(clock.elapsed()));
    }

    QWidget window;
    window.resize(1200, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* screen = new MainScreen;
    layout->addWidget(screen);
    window.show();
    auto& state = VaultViewState::instance();
    if (!waitUntil([&] {
            return screen->folderColumn().reloadsRunning() == 0 &&
                   state.folderList().size() == static_cast<qsizetype>(2 + sizes.size());
        })) {
        std::fprintf(stderr, "the folder list did not load\n");
        return 1;
    }

    int status = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::optional<FolderFigures> figures = measureFolder(*screen, folderIds[i], sizes[i], rounds);
        if (!figures) {
            status = 1;
            break;
        }
        print(*figures);
        std::fflush(stdout);
    }

    delete screen;
    QCoro::waitFor(VaultDatabase::instance().deleteVaultFile());
    return status;
}
