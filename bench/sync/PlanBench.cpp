// Planning one synchronisation pass (SyncPlan::make, hash lookups) over 100,000 folders and 100,000
// entries on each side, against the same plan made by linear search, both in this run. The two
// plans must be equal. Target: the hash plan within 100 ms.
//
//   sync_plan_bench [RECORDS] [--linear-records N]
// RECORDS (default 100000) folders and as many entries per side; the linear search runs on
// N records of each kind (default: RECORDS) because it grows with the square of the count.
#include "sync/Hundredths.h"
#include "sync/SyncPlan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kavira;

namespace {

// The plan exactly as SyncPlan::make makes it, with every lookup a front-to-back search.
SyncPlan linearPlan(const SyncStamps& server, const SyncStamps& local)
{
    SyncPlan plan;
    for (const FolderStamp& s : server.folders) {
        const auto found = std::find_if(local.folders.cbegin(), local.folders.cend(),
                                        [&](const FolderStamp& l) { return l.guid == s.guid; });
        if (found == local.folders.cend() || s.lastUpdate > found->lastUpdate) {
            plan.foldersToLocal.append(s.guid);
        } else if (s.lastUpdate < found->lastUpdate) {
            plan.foldersToServer.append(s.guid);
        }
    }
    for (const FolderStamp& l : local.folders) {
        if (std::none_of(server.folders.cbegin(), server.folders.cend(),
                         [&](const FolderStamp& s) { return s.guid == l.guid; })) {
            plan.foldersToServer.append(l.guid);
        }
    }
    for (const ItemStamp& s : server.items) {
        const auto found = std::find_if(local.items.cbegin(), local.items.cend(),
                                        [&](const ItemStamp& l) { return l.guid == s.guid; });
        if (found == local.items.cend()) {
            plan.itemsToLocal.append(s.guid);
            for (AttachmentKind kind : SyncPlan::kKindOrder) {
                if (attachmentFlag(s, kind) > 0) {
                    plan.filesToLocal.append(SyncPlan::download(s, nullptr, kind));
                }
            }
            continue;
        }
        const ItemStamp& l = *found;
        const bool fetched = s.lastUpdate > l.lastUpdate;
        const bool sent = s.lastUpdate < l.lastUpdate;
        if (fetched) {
            plan.itemsToLocal.append(s.guid);
        } else if (sent) {
            plan.itemsToServer.append(s.guid);
        }
        for (AttachmentKind kind : SyncPlan::kKindOrder) {
            const bool lacking = fetched && attachmentFlag(l, kind) <= 0;
            if (attachmentFlag(s, kind) > 0 && !(sent && attachmentFlag(l, kind) <= 0) &&
                (lacking || hundredths::newer(attachmentStamp(s, kind), attachmentStamp(l, kind)))) {
                FileTransfer transfer = SyncPlan::download(s, &l, kind);
                if (lacking) {
                    transfer.plannedStamp = 0;
                }
                plan.filesToLocal.append(transfer);
            }
        }
        for (AttachmentKind kind : SyncPlan::kKindOrder) {
            if (attachmentFlag(l, kind) > 0 &&
                hundredths::newer(attachmentStamp(l, kind), attachmentStamp(s, kind))) {
                plan.filesToServer.append(SyncPlan::upload(l, kind));
            }
        }
    }
    for (const ItemStamp& l : local.items) {
        if (std::any_of(server.items.cbegin(), server.items.cend(),
                        [&](const ItemStamp& s) { return s.guid == l.guid; })) {
            continue;
        }
        for (AttachmentKind kind : SyncPlan::kKindOrder) {
            if (attachmentFlag(l, kind) > 0) {
                plan.filesToServer.append(SyncPlan::upload(l, kind));
            }
        }
        plan.itemsToServer.append(l.guid);
    }
    return plan;
}

// Two sides of a vault that were in step and then drifted: of all records a quarter equal, a
// quarter newer on each side, an eighth only on each side; a fifth of the entries with attachments
// whose stamps differ in about half of them. Records come in a different order on the two sides.
void makeSides(qsizetype records, SyncStamps& server, SyncStamps& local)
{
    QRandomGenerator random(20261215);
    const double base = 1700000000.0;
    const auto stamp = [&] {
        return base + static_cast<double>(random.bounded(100000000)) * 0.000001 * 1000;
    };
    // Each record is on both sides six times in eight, so each side ends with about `records`.
    for (qsizetype i = 0; i < records * 8 / 7; ++i) {
        const QString folder = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString entry = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const int kind = static_cast<int>(random.bounded(8));
        const double t = stamp();
        FolderStamp sf{folder, t};
        FolderStamp lf{folder, kind == 2 || kind == 3 ? t + 1 : kind == 4 || kind == 5 ? t - 1 : t};
        ItemStamp si;
        si.guid = entry;
        si.lastUpdate = t;
        if (random.bounded(5) == 0) {
            si.isImage = 1;
            si.image = stamp();
            si.isAudio = static_cast<int>(random.bounded(2));
            si.audio = stamp();
        }
        ItemStamp li = si;
        li.lastUpdate = lf.lastUpdate;
        if (si.isImage && random.bounded(2) == 0) {
            li.image = stamp();
        }
        if (kind != 6) {
            server.folders.append(sf);
            server.items.append(si);
        }
        if (kind != 7) {
            local.folders.append(lf);
            local.items.append(li);
        }
    }
    // The server lists in another order than the vault's table.
    std::reverse(server.folders.begin(), server.folders.end());
    std::reverse(server.items.begin(), server.items.end());
}

SyncStamps firstRecords(const SyncStamps& side, qsizetype count)
{
    SyncStamps part;
    part.folders = side.folders.mid(0, count);
    part.items = side.items.mid(0, count);
    return part;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    qsizetype records = 100000;
    qsizetype linearRecords = -1;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--linear-records") && i + 1 < arguments.size()) {
            linearRecords = arguments[++i].toLongLong();
        } else {
            records = arguments[i].toLongLong();
        }
    }
    if (linearRecords < 0) {
        linearRecords = records;
    }

    SyncStamps server;
    SyncStamps local;
    makeSides(records, server, local);
    std::printf("sides: server %lld folders + %lld entries, vault %lld folders + %lld entries\n",
                static_cast<long long>(server.folders.size()), static_cast<long long>(server.items.size()),
                static_cast<long long>(local.folders.size()), static_cast<long long>(local.items.size()));

    std::vector<double> times;
    SyncPlan plan;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer timer;
        timer.start();
        plan = SyncPlan::make(server, local);
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("%s\n", plan.diagnosticLine().toUtf8().constData());
    std::printf("hash plan:   best %.1f ms, median %.1f ms (7 runs; target <= 100 ms)\n", times.front(),
                times[times.size() / 2]);

    const SyncStamps linearServer = firstRecords(server, linearRecords);
    const SyncStamps linearLocal = firstRecords(local, linearRecords);
    QElapsedTimer timer;
    timer.start();
    const SyncPlan linear = linearPlan(linearServer, linearLocal);
    const double linearMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    const SyncPlan hashed = SyncPlan::make(linearServer, linearLocal);
    const double hashedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf(
        "linear plan: %.1f ms over %lld records of each kind per side (hash plan of the same: %.1f ms, "
        "%.0fx faster)\n",
        linearMs, static_cast<long long>(linearRecords), hashedMs, linearMs / hashedMs);
    if (!(linear == hashed)) {
        std::printf("ERROR: the linear and the hash plan differ\n");
        return 1;
    }
    std::printf("the linear and the hash plan are equal\n");
    return 0;
}
