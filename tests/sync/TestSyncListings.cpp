// Listing a folder on one machine renumbers its entries there; that must never undo a change made
// on another machine. Repeated rounds with a fixed seed: machine A edits a random entry, machine B
// (which has not fetched the edit) lists the folder the entry is in, then both synchronise in a
// random order. Every round, A's edit must be on both machines and on the service.
#include "SyncWorld.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"
#include "store/SyncTrigger.h"

#include <QRandomGenerator>

using namespace kavira;
using namespace kavira::test;

namespace {

QString titleOn(const Machine& m, const QString& guid)
{
    const QString stored =
        RawDb(m.databasePath())
            .scalar(QStringLiteral("SELECT PassItemName FROM PassItem WHERE PassItemGUID = '%1'").arg(guid))
            .toString();
    return FieldCipher::decryptText(stored, QStringLiteral("a long and winding master password"));
}

QStringList titles(const QList<VaultItem>& items)
{
    QStringList list;
    for (const VaultItem& item : items) {
        list.append(item.name.value_or(QString()));
    }
    return list;
}

} // namespace

class SyncListings : public SyncWorld
{
};

TEST_F(SyncListings, AListingOnOneMachineNeverUndoesAnEditMadeOnAnother)
{
    Machine& a = addMachine("A");
    Machine& b = addMachine("B");
    SyncTrigger::install(nullptr); // passes only where the test runs them
    QRandomGenerator random(20261215u);

    use(a);
    const qint64 folder = run(FolderRepository::createFolder(QStringLiteral("Work")));
    const QString workGuid = *run(FolderRepository::getFolder(folder))->guid;
    // Entries created one after another without a listing in between: each holds order 10000 until a
    // machine lists the folder, so the first listing renumbers every one of them.
    QStringList guids;
    for (int i = 0; i < 6; ++i) {
        VaultItem item;
        item.folderId = i % 2 == 0 ? folder : 0;
        item.name = QStringLiteral("Entry %1").arg(i);
        item.password = QStringLiteral("pw");
        const qint64 id = run(ItemRepository::createItem(item, std::nullopt, std::nullopt));
        guids.append(*run(ItemRepository::getItem(id))->guid);
    }
    ASSERT_EQ(sync(a), "Sync complete.");
    use(b);
    ASSERT_EQ(sync(b), "Sync complete.");

    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const QString guid = guids.at(random.bounded(static_cast<int>(guids.size())));
        const QString edited = QStringLiteral("Edited in round %1").arg(round);

        use(a);
        const qint64 idOnA =
            RawDb(a.databasePath())
                .scalar(QStringLiteral("SELECT PassItemID FROM PassItem WHERE PassItemGUID = '%1'").arg(guid))
                .toLongLong();
        VaultItem item = *run(ItemRepository::getItem(idOnA));
        item.name = edited;
        run(ItemRepository::editItem(item, std::nullopt, std::nullopt));

        // B lists the entry's folder (renumbering it) before it has fetched A's edit.
        use(b);
        const qint64 idOnB =
            RawDb(b.databasePath())
                .scalar(QStringLiteral("SELECT PassItemID FROM PassItem WHERE PassItemGUID = '%1'").arg(guid))
                .toLongLong();
        const qint64 folderOnB = *run(ItemRepository::getItem(idOnB))->folderId;
        run(ItemRepository::listItems(folderOnB));
        // Some rounds B also creates an entry there, so that the next listing renumbers again.
        if (random.bounded(2) == 0) {
            VaultItem added;
            added.folderId = folderOnB;
            added.name = QStringLiteral("Added on B in round %1").arg(round);
            const qint64 id = run(ItemRepository::createItem(added, std::nullopt, std::nullopt));
            guids.append(*run(ItemRepository::getItem(id))->guid);
        }

        Machine* first = random.bounded(2) == 0 ? &a : &b;
        Machine* second = first == &a ? &b : &a;
        for (Machine* m : {first, second, first}) {
            use(*m);
            ASSERT_EQ(sync(*m), "Sync complete.");
        }
        EXPECT_EQ(titleOn(a, guid), edited);
        EXPECT_EQ(titleOn(b, guid), edited);
        EXPECT_EQ(
            serviceSnapshot(a).value(guid).fields.value("name").toString(),
            RawDb(a.databasePath())
                .scalar(
                    QStringLiteral("SELECT PassItemName FROM PassItem WHERE PassItemGUID = '%1'").arg(guid))
                .toString());

        // Both machines list each folder in the same order, whatever their local numbering.
        for (const QString& folderGuid : {workGuid, QString()}) {
            QStringList listed[2];
            int k = 0;
            for (Machine* m : {&a, &b}) {
                use(*m);
                const qint64 id =
                    folderGuid.isEmpty()
                        ? 0
                        : RawDb(m->databasePath())
                              .scalar(QStringLiteral(
                                          "SELECT PassClassID FROM PassClass WHERE PassClassGUID = '%1'")
                                          .arg(folderGuid))
                              .toLongLong();
                listed[k++] = titles(run(ItemRepository::listItems(id)));
            }
            EXPECT_EQ(listed[0], listed[1]);
            EXPECT_FALSE(listed[0].isEmpty());
        }
    }
}
