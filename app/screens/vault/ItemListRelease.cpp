#include "screens/vault/ItemListRelease.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>

namespace kavira {

namespace {
QThreadPool& pool()
{
    static QThreadPool releaser;
    releaser.setMaxThreadCount(1);
    // Freeing can wait: it never takes a core from the UI thread or the SQL worker.
    releaser.setThreadPriority(QThread::IdlePriority);
    return releaser;
}

// Another holder that lets go soon (the finished future of a listing, deleted with its watcher at
// the UI thread's next turn) is waited for, so that the last reference drops here.
constexpr int kWaitForOthersMs = 2000;
} // namespace

void ItemListRelease::later(QList<VaultItem>&& items)
{
    QList<VaultItem> held = std::move(items);
    if (held.size() < kInlineLimit) {
        return;
    }
    pool().start([held = std::move(held)]() mutable {
        const QDeadlineTimer deadline(kWaitForOthersMs);
        while (!held.isDetached() && !deadline.hasExpired()) {
            QThread::msleep(2);
        }
        held = QList<VaultItem>();
    });
}

void ItemListRelease::waitForAll()
{
    pool().waitForDone();
}

} // namespace kavira
