// Three machines make random changes (folders, entries, pictures, voice notes, trash, deletion,
// reordering) and synchronise in random order, some passes cut off by killing the service before a
// random request. After every machine has synchronised twice more, all machines and the service
// must hold the same records and files, and every record must be the newest version any machine
// made of it: no change is lost except to a newer change of the same record.
//
// Every version of every record is seen: after each change and each pass, the machine's vault is
// read and each (GUID, lastUpdate) not met before is kept as a version. Listings (of folders, of
// the trash, of the folder column) are steps of their own and must make no version: a listing
// renumbers on its machine only, and a stamp from it would let a stale copy win over a newer edit
// made elsewhere. The order numbers themselves are therefore local and left out of the comparison
// (a stamped move carries this machine's numbers, which another machine that has not listed since
// may interleave differently with its own). Seeds are fixed, so a failure repeats; the number of
// steps keeps the run short.
#include "SyncWorld.h"
#include "attachments/AttachmentStore.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"
#include "store/RecordStatus.h"
#include "store/SyncTrigger.h"
#include "store/VaultTime.h"
#include "sync/SyncEngine.h"

#include <QRandomGenerator>
#include <QThread>

#include <cmath>

using namespace kavira;
using namespace kavira::test;

namespace {

constexpr int kSteps = 70;

// Attachment stamps are compared at hundredths: two changes of one attachment within the same
// hundredth of a second would look equal. Machines of real people are not that fast; the test
// waits for the next hundredth after every change instead.
void nextHundredth()
{
    const double start = std::floor(nowSeconds() * 100);
    while (std::floor(nowSeconds() * 100) <= start) {
        QThread::usleep(300);
    }
}

struct Ids
{
    QList<qint64> folders; // active
    QList<qint64> active;  // entries
    QList<qint64> trashed; // entries
};

Ids idsOf(const Machine& m)
{
    Ids ids;
    RawDb db(m.databasePath());
    for (const QVariantMap& row : db.rows("SELECT PassClassID FROM PassClass WHERE Status = 1")) {
        ids.folders.append(row.value("PassClassID").toLongLong());
    }
    for (const QVariantMap& row : db.rows("SELECT PassItemID, Status FROM PassItem WHERE Status IN (1, 2)")) {
        (row.value("Status").toInt() == 1 ? ids.active : ids.trashed)
            .append(row.value("PassItemID").toLongLong());
    }
    return ids;
}

class History
{
public:
    // A machine that fetches an entry whose folder it does not have, or has deleted, keeps it in no
    // folder under the same stamp; the machine that made it moves it out with a newer stamp once it
    // learns of the deletion. So the folder alone may differ between copies of one version (the
    // final comparison still sees a difference that lasts).
    static QVariantMap withoutFolder(QVariantMap fields)
    {
        fields.remove(QStringLiteral("classGUID"));
        fields.remove(QStringLiteral("order"));
        return fields;
    }

    // After a listing on machine: a version not met before was made by the listing.
    void recordListing(const VaultSnapshot& snapshot, const QString& machine, const QString& what)
    {
        for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
            if (!m_versions.value(it.key()).contains(it->lastUpdate())) {
                m_conflicts.append(QStringLiteral("%1 got a new stamp from a listing (%2) on %3")
                                       .arg(it.key(), what, machine));
            }
        }
        record(snapshot, machine);
    }

    static QVariantMap withoutOrder(QVariantMap fields)
    {
        fields.remove(QStringLiteral("order"));
        return fields;
    }

    // Keeps every record version and attachment file of m not met before.
    void record(const VaultSnapshot& snapshot, const QString& machine)
    {
        for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
            QMap<double, RecordCopy>& versions = m_versions[it.key()];
            if (!versions.contains(it->lastUpdate())) {
                versions.insert(it->lastUpdate(), *it);
                m_madeOn[it.key()][it->lastUpdate()] = machine;
            } else if (withoutFolder(versions.value(it->lastUpdate()).fields) != withoutFolder(it->fields)) {
                QStringList fields;
                const QVariantMap& first = versions.value(it->lastUpdate()).fields;
                for (auto field = first.cbegin(); field != first.cend(); ++field) {
                    if (it->fields.value(field.key()) != field.value()) {
                        fields.append(QStringLiteral("%1 %2/%3")
                                          .arg(field.key(), field.value().toString(),
                                               it->fields.value(field.key()).toString()));
                    }
                }
                m_conflicts.append(
                    QStringLiteral("%1 at %2 differs between %3 and %4: %5")
                        .arg(it.key())
                        .arg(it->lastUpdate(), 0, 'f', 6)
                        .arg(m_madeOn.value(it.key()).value(it->lastUpdate()), machine, fields.join(", ")));
            }
            for (auto file = it->attachments.cbegin(); file != it->attachments.cend(); ++file) {
                if (file->flag <= 0) {
                    continue;
                }
                const QString key = it.key() + file.key() + QString::number(file->stamp, 'f', 6);
                if (!m_files.contains(key)) {
                    m_files.insert(key, file->bytes);
                } else if (m_files.value(key) != file->bytes) {
                    m_conflicts.append(
                        QStringLiteral("%1%2 has two contents under one stamp").arg(it.key(), file.key()));
                }
            }
        }
    }

    // The final state against the versions: the newest version of each record won, with its
    // attachments or newer ones, and every file is one that some machine made under its stamp.
    QStringList check(const VaultSnapshot& final) const
    {
        QStringList problems = m_conflicts;
        for (auto it = m_versions.cbegin(); it != m_versions.cend(); ++it) {
            const QString& guid = it.key();
            if (!final.contains(guid)) {
                problems.append(guid + " was lost");
                continue;
            }
            const RecordCopy& winner = it->last();
            const RecordCopy& result = final.value(guid);
            if (result.lastUpdate() != winner.lastUpdate() ||
                withoutOrder(result.fields) != withoutOrder(winner.fields)) {
                problems.append(QStringLiteral("%1 ends as %2, not as the newest version %3 made on %4")
                                    .arg(guid)
                                    .arg(result.lastUpdate(), 0, 'f', 6)
                                    .arg(winner.lastUpdate(), 0, 'f', 6)
                                    .arg(m_madeOn.value(guid).value(winner.lastUpdate())));
                continue;
            }
            for (auto file = winner.attachments.cbegin(); file != winner.attachments.cend(); ++file) {
                const AttachmentCopy kept = result.attachments.value(file.key());
                const bool deleted = winner.fields.value("status").toInt() == 3;
                if (deleted || file->flag <= 0) {
                    if (kept.flag != 0) {
                        problems.append(guid + file.key() + " should be gone");
                    }
                    continue;
                }
                if (kept.flag != 1 || kept.stamp < file->stamp) {
                    problems.append(guid + file.key() + " lost its newest file");
                    continue;
                }
                if (m_files.value(guid + file.key() + QString::number(kept.stamp, 'f', 6)) != kept.bytes) {
                    problems.append(guid + file.key() + " holds bytes no machine made under its stamp");
                }
            }
        }
        return problems;
    }

    // Every version of the records named in text (for a failure message): who made it, when, its
    // folder and status.
    QString versionsOf(const QString& text) const
    {
        QStringList lines;
        for (auto it = m_versions.cbegin(); it != m_versions.cend(); ++it) {
            if (!text.contains(it.key())) {
                continue;
            }
            for (auto version = it->cbegin(); version != it->cend(); ++version) {
                lines.append(QStringLiteral("%1 %2 on %3: folder %4 status %5 order %6")
                                 .arg(it.key())
                                 .arg(version.key(), 0, 'f', 6)
                                 .arg(m_madeOn.value(it.key()).value(version.key()))
                                 .arg(version->fields.value("classGUID").toString())
                                 .arg(version->fields.value("status").toInt())
                                 .arg(version->fields.value("order").toString()));
            }
        }
        return lines.join('\n');
    }

    qsizetype versionCount() const
    {
        qsizetype n = 0;
        for (const auto& versions : m_versions) {
            n += versions.size();
        }
        return n;
    }

private:
    QMap<QString, QMap<double, RecordCopy>> m_versions;
    QMap<QString, QMap<double, QString>> m_madeOn;
    QMap<QString, QByteArray> m_files;
    QStringList m_conflicts;
};

// The order numbers a listing writes stay on its machine: copies are compared without them.
VaultSnapshot withoutOrders(VaultSnapshot snapshot)
{
    for (RecordCopy& copy : snapshot) {
        copy.fields.remove(QStringLiteral("order"));
    }
    return snapshot;
}

} // namespace

class SyncRandomized : public SyncWorld, public ::testing::WithParamInterface<quint32>
{
protected:
    QByteArray bytes(int minimum)
    {
        QByteArray data(minimum + static_cast<int>(random.bounded(2000)), Qt::Uninitialized);
        for (char& c : data) {
            c = static_cast<char>(random.bounded(256));
        }
        return data;
    }
    template <class T> T pick(const QList<T>& list)
    {
        return list.at(static_cast<qsizetype>(random.bounded(static_cast<int>(list.size()))));
    }
    QString word() { return QStringLiteral("w%1").arg(random.bounded(100000)); }

    // One random change on the current machine; gives what it did.
    QString change(Machine& m)
    {
        const Ids ids = idsOf(m);
        const int roll = static_cast<int>(random.bounded(100));
        if (roll < 8 || ids.folders.isEmpty()) {
            run(FolderRepository::createFolder(QStringLiteral("Folder ") + word()));
            return "create folder";
        }
        if (roll < 13) {
            Folder folder = *run(FolderRepository::getFolder(pick(ids.folders)));
            folder.name = QStringLiteral("Renamed ") + word();
            folder.color =
                QStringLiteral("%1").arg(random.bounded(0x1000000), 6, 16, QLatin1Char('0')).toUpper();
            run(FolderRepository::editFolder(folder));
            return "edit folder";
        }
        if (roll < 16) {
            run(FolderRepository::deleteFolder(pick(ids.folders)));
            return "delete folder";
        }
        if (roll < 20) {
            const Folder folder = *run(FolderRepository::getFolder(pick(ids.folders)));
            if (random.bounded(2) == 0) {
                run(FolderRepository::moveFolderUp(folder));
            } else {
                run(FolderRepository::moveFolderDown(folder));
            }
            return "move folder";
        }
        if (roll < 40 || ids.active.isEmpty()) {
            VaultItem item;
            item.folderId = random.bounded(3) == 0 ? 0 : pick(ids.folders);
            item.name = QStringLiteral("Entry ") + word();
            item.loginName = word();
            item.password = word();
            const std::optional<QByteArray> picture =
                random.bounded(2) == 0 ? std::optional<QByteArray>(bytes(500)) : std::nullopt;
            const std::optional<QByteArray> voice =
                random.bounded(3) == 0 ? std::optional<QByteArray>(bytes(300)) : std::nullopt;
            run(ItemRepository::createItem(item, picture, voice));
            return "create entry";
        }
        if (roll < 62) {
            VaultItem item = *run(ItemRepository::getItem(pick(ids.active)));
            const QString guid = *item.guid;
            std::optional<QByteArray> picture =
                run(AttachmentStore::readAttachment(guid, AttachmentKind::Picture));
            std::optional<QByteArray> voice =
                run(AttachmentStore::readAttachment(guid, AttachmentKind::VoiceNote));
            const QDateTime now = QDateTime::currentDateTime();
            switch (random.bounded(6)) {
            case 0:
                picture = bytes(400);
                item.imageTime = now;
                break;
            case 1:
                picture.reset();
                item.imageTime = now;
                break;
            case 2:
                voice = bytes(200);
                item.audioTime = now;
                break;
            case 3:
                voice.reset();
                item.audioTime = now;
                break;
            case 4:
                item.folderId = random.bounded(2) == 0 ? 0 : pick(ids.folders);
                item.order = 10000;
                break;
            default:
                break;
            }
            item.name = QStringLiteral("Edited ") + word();
            item.password = word();
            run(ItemRepository::editItem(item, picture, voice));
            return "edit entry";
        }
        if (roll < 72) {
            run(ItemRepository::trashItem(pick(ids.active)));
            return "trash entry";
        }
        if (roll < 78 && !ids.trashed.isEmpty()) {
            run(ItemRepository::restoreItem(pick(ids.trashed)));
            return "restore entry";
        }
        if (roll < 84 && !ids.trashed.isEmpty()) {
            const qint64 id = pick(ids.trashed);
            run(ItemRepository::deleteItem(id, *run(ItemRepository::getItem(id))->guid));
            return "delete entry";
        }
        const std::optional<VaultItem> some = run(ItemRepository::getItem(pick(ids.active)));
        // The screens list before the user can move anything: the listing is a step of its own.
        const QList<VaultItem> listed = run(ItemRepository::listItems(*some->folderId));
        history.recordListing(snapshot(m), m.name(), QStringLiteral("entries"));
        if (roll < 90 && listed.size() > 1) {
            const VaultItem& moved = pick(listed);
            if (random.bounded(2) == 0) {
                run(ItemRepository::moveItemUp(moved));
            } else {
                run(ItemRepository::moveItemDown(moved));
            }
            return "move entry";
        }
        run(FolderRepository::listFolders());
        history.recordListing(snapshot(m), m.name(), QStringLiteral("folders"));
        run(ItemRepository::listItems(TrashFolderId));
        history.recordListing(snapshot(m), m.name(), QStringLiteral("trash"));
        return "list entries, folders and trash";
    }

    QRandomGenerator random;
    History history;
};

TEST_P(SyncRandomized, ThreeMachinesAgreeAndKeepTheNewestOfEveryChange)
{
    random.seed(GetParam());
    std::vector<Machine*> all = {&addMachine("A"), &addMachine("B"), &addMachine("C")};
    SyncTrigger::install(nullptr); // passes only where the test runs them
    QStringList journal;
    for (int step = 0; step < kSteps; ++step) {
        Machine& m = *all.at(random.bounded(3));
        const int roll = static_cast<int>(random.bounded(100));
        if (roll < 30) {
            const bool cut = roll < 10;
            if (cut) {
                cutBefore(1 + static_cast<int>(random.bounded(5)));
            }
            use(m);
            const QString text = sync(m);
            hook->cutBefore(0);
            journal.append(QStringLiteral("%1 %2: %3").arg(m.name(), cut ? "cut pass" : "pass", text));
            if (!service.running()) {
                restart();
            }
        } else {
            use(m);
            journal.append(m.name() + " " + change(m));
            nextHundredth();
        }
        history.record(snapshot(m), m.name());
    }
    for (int round = 0; round < 2; ++round) {
        for (Machine* m : all) {
            EXPECT_EQ(sync(*m), "Sync complete.") << "round " << round << " on " << m->name().toStdString();
            history.record(snapshot(*m), m->name());
        }
    }
    const VaultSnapshot onA = snapshot(*all[0]);
    const QString found =
        differences(withoutOrders(onA), withoutOrders(snapshot(*all[1])), "A", "B") +
        differences(withoutOrders(onA), withoutOrders(snapshot(*all[2])), "A", "C") +
        differences(withoutOrders(onA), withoutOrders(serviceSnapshot(*all[0])), "A", "service") +
        history.check(onA).join('\n');
    EXPECT_EQ(found, "") << "steps:\n"
                         << journal.join('\n').toStdString() << "\nversions:\n"
                         << history.versionsOf(found).toStdString();
    EXPECT_GT(onA.size(), 5);
    EXPECT_GT(history.versionCount(), onA.size()); // records did change after their creation
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncRandomized, ::testing::Values(7u, 1215u, 424242u));
