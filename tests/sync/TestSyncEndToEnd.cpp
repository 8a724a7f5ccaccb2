// Two machines and the real service: what one machine does reaches the other, attachments arrive
// byte for byte, nothing is sent twice, and a service that stops or refuses in the middle of a pass
// loses nothing.
#include "SyncWorld.h"
#include "account/AccountOperations.h"
#include "attachments/AttachmentStore.h"
#include "protect/FieldCipher.h"
#include "server/ApiTransport.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"
#include "store/RecordStatus.h"
#include "store/SyncTrigger.h"
#include "store/VaultTime.h"
#include "sync/SyncEngine.h"
#include "sync/SyncStore.h"

#include <QRandomGenerator>
#include <QUuid>

using namespace kavira;
using namespace kavira::test;

namespace {

const QString kDone = QStringLiteral("Sync complete.");

QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

VaultItem entry(const QString& title, qint64 folderId, const QString& password = QStringLiteral("pw"))
{
    VaultItem item;
    item.folderId = folderId;
    item.name = title;
    item.loginName = title.toLower() + QStringLiteral("@example.com");
    item.password = password;
    item.url = QStringLiteral("https://example.com/") + title;
    item.other1 = QStringLiteral("note of ") + title;
    return item;
}

QString guidOfItem(const Machine& m, qint64 id)
{
    return RawDb(m.databasePath())
        .scalar(QStringLiteral("SELECT PassItemGUID FROM PassItem WHERE PassItemID = %1").arg(id))
        .toString();
}

qint64 itemIdOf(const Machine& m, const QString& guid)
{
    return RawDb(m.databasePath())
        .scalar(QStringLiteral("SELECT PassItemID FROM PassItem WHERE PassItemGUID = '%1'").arg(guid))
        .toLongLong();
}

qint64 folderIdOf(const Machine& m, const QString& guid)
{
    return RawDb(m.databasePath())
        .scalar(QStringLiteral("SELECT PassClassID FROM PassClass WHERE PassClassGUID = '%1'").arg(guid))
        .toLongLong();
}

QString folderGuidOf(const Machine& m, qint64 id)
{
    return RawDb(m.databasePath())
        .scalar(QStringLiteral("SELECT PassClassGUID FROM PassClass WHERE PassClassID = %1").arg(id))
        .toString();
}

QStringList names(const QList<Folder>& folders)
{
    QStringList list;
    for (const Folder& folder : folders) {
        list.append(folder.name.value_or(QString()));
    }
    return list;
}

QStringList names(const QList<VaultItem>& items)
{
    QStringList list;
    for (const VaultItem& item : items) {
        list.append(item.name.value_or(QString()));
    }
    return list;
}

// The editor's save: the texts and folder of item, attachments kept unless replaced, the time of
// a changed attachment set to now.
void edit(VaultItem item, std::optional<std::optional<QByteArray>> picture = std::nullopt)
{
    const QString guid = *item.guid;
    std::optional<QByteArray> keptPicture =
        run(AttachmentStore::readAttachment(guid, AttachmentKind::Picture));
    const std::optional<QByteArray> voice =
        run(AttachmentStore::readAttachment(guid, AttachmentKind::VoiceNote));
    if (picture) {
        keptPicture = *picture;
        item.imageTime = QDateTime::currentDateTime();
    }
    run(ItemRepository::editItem(item, keptPicture, voice));
}

} // namespace

class SyncEndToEnd : public SyncWorld
{
};

TEST_F(SyncEndToEnd, ChangesOfEveryKindReachTheOtherMachine)
{
    Machine& a = addMachine("A");
    Machine& b = addMachine("B");
    const QByteArray picture = randomBytes(30000, 1);
    const QByteArray voice = randomBytes(20000, 2);

    // A: two folders, an entry with a picture and a voice note in one, an entry without a folder.
    use(a);
    const qint64 work = run(FolderRepository::createFolder(QStringLiteral("Work")));
    const qint64 home = run(FolderRepository::createFolder(QStringLiteral("Home")));
    const qint64 mailId = run(ItemRepository::createItem(entry("Mail", work, "first"), picture, voice));
    const qint64 bankId = run(ItemRepository::createItem(entry("Bank", 0), std::nullopt, std::nullopt));
    settle();
    const QString mail = guidOfItem(a, mailId);
    const QString bank = guidOfItem(a, bankId);
    const QString workGuid = folderGuidOf(a, work);
    const QString homeGuid = folderGuidOf(a, home);
    EXPECT_EQ(sync(a), kDone);

    use(b);
    EventRecorder<ItemsUpdatedBySync> updated;
    EXPECT_EQ(sync(b), kDone);
    ASSERT_EQ(updated.received().size(), 1u);
    EXPECT_EQ(QSet<QString>(updated.events[0].guids.cbegin(), updated.events[0].guids.cend()),
              (QSet<QString>{mail, bank}));
    {
        const VaultSnapshot onA = snapshot(a);
        EXPECT_EQ(differences(onA, snapshot(b), "A", "B"), "");
        EXPECT_EQ(differences(onA, serviceSnapshot(b), "A", "service"), "");
        EXPECT_EQ(onA.value(mail).attachments.value("_i.l").flag, 1);
    }
    use(b);
    const std::optional<VaultItem> mailOnB = run(ItemRepository::getItem(itemIdOf(b, mail)));
    ASSERT_TRUE(mailOnB);
    EXPECT_EQ(mailOnB->name, "Mail");
    EXPECT_EQ(mailOnB->password, "first");
    EXPECT_EQ(mailOnB->folderId, folderIdOf(b, workGuid));
    EXPECT_EQ(run(AttachmentStore::readAttachment(mail, AttachmentKind::Picture)), picture);
    EXPECT_EQ(run(AttachmentStore::readAttachment(mail, AttachmentKind::VoiceNote)), voice);
    EXPECT_EQ(names(run(ItemRepository::listItems(0))), QStringList({"Bank"}));

    // B: edit the entry, rename and reorder the folders, trash the other entry.
    VaultItem changed = *mailOnB;
    changed.name = QStringLiteral("Mail (new)");
    changed.password = QStringLiteral("second");
    edit(changed);
    Folder renamed = *run(FolderRepository::getFolder(folderIdOf(b, homeGuid)));
    renamed.name = QStringLiteral("House");
    run(FolderRepository::editFolder(renamed));
    const QList<Folder> foldersOnB = run(FolderRepository::listFolders());
    // Both arrived with the order of a new folder; which one B lists first is its own choice.
    const QStringList orderOnB = names(foldersOnB).mid(2);
    ASSERT_EQ(QSet<QString>(orderOnB.cbegin(), orderOnB.cend()), (QSet<QString>{"Work", "House"}));
    run(FolderRepository::moveFolderDown(foldersOnB[2]));
    run(ItemRepository::trashItem(itemIdOf(b, bank)));
    settle();
    EXPECT_EQ(sync(b), kDone);
    EXPECT_EQ(sync(a), kDone);
    EXPECT_EQ(differences(snapshot(b), snapshot(a), "B", "A"), "");
    use(a);
    EXPECT_EQ(names(run(FolderRepository::listFolders())).mid(2), QStringList({orderOnB[1], orderOnB[0]}));
    EXPECT_EQ(run(ItemRepository::getItem(mailId))->password, "second");
    EXPECT_EQ(names(run(ItemRepository::listItems(TrashFolderId))), QStringList({"Bank"}));

    // A: restore the trashed entry, a new picture for a second entry, two entries reordered, and
    // the first entry deleted for good.
    run(ItemRepository::restoreItem(bankId));
    const QByteArray photo1 = randomBytes(8000, 3);
    const QByteArray photo2 = randomBytes(9000, 4);
    const qint64 first = run(ItemRepository::createItem(entry("First", work), photo1, std::nullopt));
    run(ItemRepository::createItem(entry("Second", work), std::nullopt, std::nullopt));
    settle();
    QList<VaultItem> inWork = run(ItemRepository::listItems(work));
    ASSERT_EQ(names(inWork), QStringList({"Mail (new)", "First", "Second"}));
    run(ItemRepository::moveItemUp(inWork[2])); // Second above First
    VaultItem firstItem = *run(ItemRepository::getItem(first));
    edit(firstItem, photo2);
    run(ItemRepository::deleteItem(mailId, mail));
    settle();
    EXPECT_FALSE(QFile::exists(a.userDirectory() + "/" + mail + "_i.l"));
    EXPECT_EQ(sync(a), kDone);
    EXPECT_EQ(sync(b), kDone);
    const VaultSnapshot onB = snapshot(b);
    EXPECT_EQ(differences(snapshot(a), onB, "A", "B"), "");
    EXPECT_EQ(differences(onB, serviceSnapshot(b), "B", "service"), "");
    EXPECT_EQ(onB.value(mail).fields.value("status").toInt(), 3);
    EXPECT_EQ(onB.value(mail).attachments.value("_i.l").flag, 0);
    EXPECT_FALSE(QFile::exists(b.userDirectory() + "/" + mail + "_i.l"));
    EXPECT_FALSE(QFile::exists(b.userDirectory() + "/" + mail + "_a.l"));
    use(b);
    EXPECT_EQ(names(run(ItemRepository::listItems(folderIdOf(b, workGuid)))),
              QStringList({"Second", "First"}));
    EXPECT_EQ(names(run(ItemRepository::listItems(0))), QStringList({"Bank"}));
    EXPECT_EQ(run(AttachmentStore::readAttachment(guidOfItem(a, first), AttachmentKind::Picture)), photo2);

    // The folder deleted on B: its entries move to no folder on both machines.
    run(FolderRepository::deleteFolder(folderIdOf(b, workGuid)));
    settle();
    EXPECT_EQ(sync(b), kDone);
    EXPECT_EQ(sync(a), kDone);
    EXPECT_EQ(differences(snapshot(b), snapshot(a), "B", "A"), "");
    use(a);
    EXPECT_EQ(names(run(FolderRepository::listFolders())).mid(2), QStringList({"House"}));
    EXPECT_EQ(run(ItemRepository::listItems(0)).size(), 3);
}

TEST_F(SyncEndToEnd, EqualStampsTransferNothing)
{
    Machine& a = addMachine("A");
    Machine& b = addMachine("B");
    use(a);
    run(FolderRepository::createFolder(QStringLiteral("Only")));
    run(ItemRepository::createItem(entry("One", 0), randomBytes(4000, 5), std::nullopt));
    settle();
    sync(a);
    sync(b);
    // A part file that a pass ended by the end of the process left behind goes with the next pass.
    const QString leftover =
        a.userDirectory() + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "_i.l.part";
    QFile part(leftover);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.close();
    for (Machine* m : {&a, &b}) {
        hook->paths.clear();
        service.takeRequests();
        EventRecorder<BusyNotice> busy;
        EXPECT_EQ(sync(*m), kDone);
        EXPECT_TRUE(SyncEngine::instance().lastPlan().isEmpty());
        EXPECT_EQ(SyncEngine::instance().lastPlan().diagnosticLine(),
                  "Sync data: CTS0, CTL0, ITS0, ITL0, FTS0, FTL0");
        EXPECT_EQ(hook->paths, QStringList({"/v2/api/apps/dataBase"}));
        QStringList served;
        processEventsUntil([&] {
            served += service.takeRequests();
            return !served.isEmpty();
        });
        EXPECT_EQ(served, QStringList({"GET /v2/api/apps/dataBase 200"}));
        ASSERT_EQ(busy.received().size(), 1u);
        EXPECT_EQ(busy.events[0].text, "Syncing with the server…");
    }
    EXPECT_FALSE(QFile::exists(leftover));
}

// The mark of the last good pass says what is not yet sent (kavira-cli sends what is stamped after
// it; the logout dialog counts it). A pass that moved nothing keeps it only where moving it would
// change neither.
TEST_F(SyncEndToEnd, APassThatMovedNothingKeepsTheMarkOnlyWhereMovingItChangesNothing)
{
    Machine& a = addMachine("A");
    use(a);
    const qint64 id = run(ItemRepository::createItem(entry("One", 0), std::nullopt, std::nullopt));
    settle();
    sync(a);
    const auto mark = [&] {
        return RawDb(a.databasePath())
            .scalar(QStringLiteral("SELECT SettingValue FROM Setting WHERE SettingName = 'LastSyncTime'"))
            .toString();
    };
    const auto unsent = [&] { return run(SyncStore::unsentChanges(a.databasePath())); };
    const auto stampNow = [&] {
        RawDb(a.databasePath())
            .exec(QStringLiteral("UPDATE PassItem SET PassItemLastUpdate = %1 WHERE PassItemID = %2")
                      .arg(nowSeconds(), 0, 'f', 6)
                      .arg(id));
    };
    const QString first = mark();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(unsent(), 0);

    // Nothing moved, nothing stamped after the mark: it stays.
    EXPECT_EQ(sync(a), kDone);
    EXPECT_TRUE(SyncEngine::instance().lastPlan().isEmpty());
    EXPECT_EQ(mark(), first);

    // A change sent without a pass is stamped after the mark; the next pass moves nothing but
    // moves the mark, or it would count as unsent for ever.
    stampNow();
    EXPECT_EQ(unsent(), 1);
    hook->paths.clear();
    EXPECT_EQ(run(SyncEngine::instance().sendChangesSinceLastPass()), std::nullopt);
    EXPECT_EQ(hook->paths, QStringList({"/v2/api/apps/dataItemUpload"}));
    EXPECT_EQ(sync(a), kDone);
    EXPECT_TRUE(SyncEngine::instance().lastPlan().isEmpty());
    const QString second = mark();
    EXPECT_GT(second.toDouble(), first.toDouble());
    EXPECT_EQ(unsent(), 0);

    // A mark later than the pass (the clock was put back) is replaced, or a change stamped before
    // it would never be sent.
    RawDb(a.databasePath())
        .exec(QStringLiteral("UPDATE Setting SET SettingValue = '%1' WHERE SettingName = 'LastSyncTime'")
                  .arg(nowSeconds() + 3600, 0, 'f', 6));
    EXPECT_EQ(sync(a), kDone);
    EXPECT_LE(mark().toDouble(), nowSeconds());
    EXPECT_GT(mark().toDouble(), second.toDouble());

    // After a kept mark, a change is still sent by itself.
    EXPECT_EQ(sync(a), kDone);
    stampNow();
    EXPECT_EQ(unsent(), 1);
    hook->paths.clear();
    EXPECT_EQ(run(SyncEngine::instance().sendChangesSinceLastPass()), std::nullopt);
    EXPECT_EQ(hook->paths, QStringList({"/v2/api/apps/dataItemUpload"}));
}

// An earlier pass may end between writing a deleted folder and moving its entries out (a kill, a
// failure): the next pass moves them even when it has nothing else to do.
TEST_F(SyncEndToEnd, EntriesLeftInADeletedFolderMoveOutInAPassThatMovesNothingElse)
{
    Machine& a = addMachine("A");
    use(a);
    const qint64 folder = run(FolderRepository::createFolder(QStringLiteral("Gone")));
    const qint64 id = run(ItemRepository::createItem(entry("Inside", folder), std::nullopt, std::nullopt));
    settle();
    sync(a);
    // As such a pass leaves it: the folder deleted with the server's stamp, its entry still in it.
    RawDb(a.databasePath())
        .exec(QStringLiteral("UPDATE PassClass SET Status = 3 WHERE PassClassID = %1").arg(folder));
    hook->paths.clear();
    EXPECT_EQ(sync(a), kDone);
    EXPECT_TRUE(SyncEngine::instance().lastPlan().isEmpty());
    EXPECT_EQ(
        RawDb(a.databasePath())
            .scalar(QStringLiteral("SELECT PassItemClassID FROM PassItem WHERE PassItemID = %1").arg(id))
            .toLongLong(),
        NoFolderId);
    EXPECT_EQ(hook->paths, QStringList({"/v2/api/apps/dataBase", "/v2/api/apps/dataItemUpload"}));
}

TEST_F(SyncEndToEnd, AnEntryWhoseFolderIsUnknownLandsInNoFolder)
{
    Machine& a = addMachine("A");
    Machine& b = addMachine("B");
    use(a);
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString folder = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString name = FieldCipher::encryptText(QStringLiteral("Orphan"), kPassword);
    const QString items = QStringLiteral(R"({"items":[{"classGUID":"%1","GUID":"%2","name":"%3","order":1,)"
                                         R"("color":"42A5F5","icon":"O","status":1,"lastUpdate":%4}]})")
                              .arg(folder, guid, name)
                              .arg(nowSeconds(), 0, 'f', 6);
    const RequestParams params{{"email", kUser}, {"token", a.token()}, {"items", items}};
    ASSERT_TRUE(run(ApiTransport::sendSigned("v2/api/apps/dataItemUpload", params, true)).ok);

    EXPECT_EQ(sync(b), kDone);
    EXPECT_EQ(
        RawDb(b.databasePath())
            .scalar(
                QStringLiteral("SELECT PassItemClassID FROM PassItem WHERE PassItemGUID = '%1'").arg(guid))
            .toLongLong(),
        0);
    use(b);
    EXPECT_EQ(names(run(ItemRepository::listItems(0))), QStringList({"Orphan"}));
}

TEST_F(SyncEndToEnd, AServiceStoppedInThePassLosesNothing)
{
    Machine& a = addMachine("A");
    Machine& b = addMachine("B");
    SyncTrigger::install(nullptr); // passes only where the test runs them
    use(a);
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i) {
        ids.append(run(ItemRepository::createItem(entry(QStringLiteral("E%1").arg(i), 0),
                                                  randomBytes(5000 + i, 10 + i), std::nullopt)));
    }
    // stamps, entry upload, first file, then the service is gone
    cutBefore(4);
    EventRecorder<BusyNotice> busy;
    const QString cut = sync(a);
    EXPECT_NE(cut, kDone);
    EXPECT_FALSE(cut.isEmpty());
    EXPECT_FALSE(a.syncErrorLines().isEmpty());
    QStringList progress;
    for (const BusyNotice& notice : busy.received()) {
        progress.append(notice.text);
    }
    EXPECT_EQ(progress, QStringList({"Syncing with the server…", "Uploading attachments 1/3",
                                     "Uploading attachments 2/3", "Uploading attachments 3/3"}));
    restart();
    EXPECT_EQ(sync(a), kDone);
    EXPECT_EQ(SyncEngine::instance().lastPlan().filesToServer.size(), 2);

    // B: its fetch is cut off; nothing is applied, and the next pass gets everything.
    cutBefore(2);
    EXPECT_NE(sync(b), kDone);
    EXPECT_EQ(RawDb(b.databasePath()).scalar("SELECT count(*) FROM PassItem").toInt(), 0);
    restart();
    EXPECT_EQ(sync(b), kDone);
    EXPECT_EQ(differences(snapshot(a), snapshot(b), "A", "B"), "");

    // A changes a picture; B's pass is cut after the fetch, before its downloads: B keeps the old
    // file and stamp, and the next pass brings the new one.
    use(a);
    const QString changedGuid = guidOfItem(a, ids[0]);
    const QByteArray newer = randomBytes(7000, 99);
    edit(*run(ItemRepository::getItem(ids[0])), newer);
    EXPECT_EQ(sync(a), kDone);
    const AttachmentCopy before = snapshot(b).value(changedGuid).attachments.value("_i.l");
    use(b);
    run(ItemRepository::createItem(entry("From B", 0), randomBytes(3000, 7), std::nullopt));
    cutBefore(4); // stamps, entry upload, fetch, then the file upload meets no service
    EXPECT_NE(sync(b), kDone);
    EXPECT_EQ(snapshot(b).value(changedGuid).attachments.value("_i.l"), before);
    restart();
    EXPECT_EQ(sync(b), kDone);
    EXPECT_EQ(sync(a), kDone);
    const VaultSnapshot onA = snapshot(a);
    EXPECT_EQ(differences(onA, snapshot(b), "A", "B"), "");
    EXPECT_EQ(differences(onA, serviceSnapshot(a), "A", "service"), "");
    use(b);
    EXPECT_EQ(run(AttachmentStore::readAttachment(changedGuid, AttachmentKind::Picture)), newer);
}

TEST_F(SyncEndToEnd, ARefusedUploadIsSentAgainByTheNextPass)
{
    Machine& a = addMachine("A");
    Machine& b = addMachine("B");
    SyncTrigger::install(nullptr);
    service.stop();
    ASSERT_TRUE(service.start({"--max-upload-bytes", "4000"})) << service.error().toStdString();
    use(a);
    const qint64 id = run(ItemRepository::createItem(entry("Big", 0), randomBytes(10000, 20), std::nullopt));
    const QString refused = sync(a);
    EXPECT_TRUE(refused.contains("larger than the limit")) << refused.toStdString();
    EXPECT_EQ(sync(a), refused); // still too large: still not reported as done
    service.stop();
    restart();
    EXPECT_EQ(sync(a), kDone);
    EXPECT_EQ(sync(b), kDone);
    use(b);
    EXPECT_EQ(run(AttachmentStore::readAttachment(guidOfItem(a, id), AttachmentKind::Picture)),
              randomBytes(10000, 20));
}

TEST_F(SyncEndToEnd, APassSignsInAgainOnceWhenTheServiceDoesNotTakeItsToken)
{
    Machine& a = addMachine("A");
    const struct
    {
        const char* name;
        std::optional<QString> token;
    } cases[] = {
        {"no token (the vault was opened offline)", std::nullopt},
        {"a token the service does not know (dropped or expired)", QString(64, QLatin1Char('0'))},
        {"a token of another form", QStringLiteral("expired")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use(a);
        AppState::instance().setAccountToken(c.token);
        service.takeRequests();
        EXPECT_EQ(syncNow(), kDone);
        const QStringList served = service.takeRequests();
        EXPECT_EQ(served.filter("/v2/api/apps/userLogin").size(), 1);
        // A refused stamps request is sent once more with the new token.
        EXPECT_EQ(served.filter("/v2/api/apps/dataBase").size(), c.token ? 2 : 1);
        ASSERT_TRUE(AppState::instance().accountToken().has_value());
        EXPECT_NE(AppState::instance().accountToken(), c.token);
    }
}

TEST_F(SyncEndToEnd, RequestsRefusedTogetherShareOneSignIn)
{
    Machine& a = addMachine("A");
    use(a);
    const qint64 id = run(FolderRepository::createFolder(QStringLiteral("Shared")));
    settle();
    const QString guid =
        RawDb(a.databasePath())
            .scalar(QStringLiteral("SELECT PassClassGUID FROM PassClass WHERE PassClassID = %1").arg(id))
            .toString();
    AppState::instance().setAccountToken(QString(64, QLatin1Char('1')));
    service.takeRequests();
    // A folder upload and a pass at once, both with a token the service does not take.
    SyncEngine::instance().uploadFolders({guid});
    SyncEngine::instance().requestSync();
    settle();
    const QStringList served = service.takeRequests();
    EXPECT_EQ(served.filter("/v2/api/apps/userLogin").size(), 1) << served.join('\n').toStdString();
    // Each refused request is sent once more (the service answers a refusal with HTTP 200). The
    // pass may plan before the upload's answer arrived and send the folder a third time: the
    // same record with the same stamp again changes nothing there, and a fourth would be a loop.
    const qsizetype uploads = served.filter("/v2/api/apps/dataClassUpload").size();
    EXPECT_GE(uploads, 2) << served.join('\n').toStdString();
    EXPECT_LE(uploads, 3) << served.join('\n').toStdString();
    EXPECT_EQ(served.filter("/v2/api/apps/dataBase").size(), 2) << served.join('\n').toStdString();
    EXPECT_EQ(SyncEngine::instance().lastFailure(), std::nullopt);
}

TEST_F(SyncEndToEnd, APassThatCannotReachTheServiceSaysSoInPlainWords)
{
    Machine& a = addMachine("A");
    use(a);
    const qsizetype logged = a.syncErrorLines().size();
    const auto failed = [](const QString& reason) {
        return fillPlaceholder(translate(LocaleKey::SyncFailed), reason);
    };
    service.kill();
    EventRecorder<Locked> locked;
    // With its token, and without one (it must sign in first): the network's words, no socket's
    // words, no "Exception:", and the vault stays open.
    EXPECT_EQ(sync(a), failed(translate(LocaleKey::ResponseNull)));
    AppState::instance().setAccountToken(std::nullopt);
    EXPECT_EQ(syncNow(), failed(translate(LocaleKey::ResponseNull)));
    drainEvents();
    EXPECT_TRUE(locked.received().empty());
    EXPECT_TRUE(AppState::instance().currentUser().has_value());
    EXPECT_EQ(a.syncErrorLines().size(), logged + 2);
    restart();
    EXPECT_EQ(sync(a), kDone);
}

TEST_F(SyncEndToEnd, OnePassAtATimeAndNoneWithoutANetwork)
{
    Machine& a = addMachine("A");
    use(a);
    const quint64 before = SyncEngine::instance().passesStarted();
    SyncEngine::instance().requestSync();
    EXPECT_TRUE(SyncEngine::instance().syncRunning());
    SyncEngine::instance().requestSync();
    settle();
    EXPECT_EQ(SyncEngine::instance().passesStarted(), before + 1);
    EXPECT_FALSE(SyncEngine::instance().syncRunning());

    class Offline : public Connectivity
    {
    public:
        bool reportsNoConnection(const QUrl&) override { return true; }
    };
    SyncEngine::instance().setConnectivity(std::make_shared<Offline>());
    EventRecorder<DoneNotice> done;
    EventRecorder<BusyNotice> busy;
    SyncEngine::instance().requestSync();
    settle();
    SyncEngine::instance().setConnectivity(nullptr);
    EXPECT_EQ(SyncEngine::instance().passesStarted(), before + 1);
    EXPECT_TRUE(done.received().empty());
    EXPECT_TRUE(busy.received().empty());
}

TEST_F(SyncEndToEnd, APassStopsWithoutWritingWhenTheUserLocksDuringIt)
{
    Machine& a = addMachine("A");
    Machine& b = addMachine("B");
    use(a);
    run(ItemRepository::createItem(entry("Locked out", 0), std::nullopt, std::nullopt));
    settle();
    sync(a);
    hook->onCut = [] { AccountOperations::lockVault(); };
    cutBefore(2); // the lock comes while the fetch is on its way
    const QString stopped = sync(b);
    hook->onCut = [this] { service.kill(); };
    EXPECT_EQ(stopped, fillPlaceholder(translate(LocaleKey::SyncFailed), translate(LocaleKey::SyncStopped)));
    EXPECT_EQ(RawDb(b.databasePath()).scalar("SELECT count(*) FROM PassItem").toInt(), 0);
    EXPECT_EQ(sync(b), kDone);
    EXPECT_EQ(RawDb(b.databasePath()).scalar("SELECT count(*) FROM PassItem").toInt(), 1);
}

TEST_F(SyncEndToEnd, ALocalEditMadeWhileThePassWaitsIsKeptAndGoesUpNext)
{
    Machine& a = addMachine("A");
    Machine& b = addMachine("B");
    use(a);
    const qint64 id = run(ItemRepository::createItem(entry("Shared", 0), std::nullopt, std::nullopt));
    settle();
    sync(a);
    sync(b);
    const QString guid = guidOfItem(a, id);
    use(a);
    VaultItem onA = *run(ItemRepository::getItem(id));
    onA.name = QStringLiteral("edited on A");
    edit(onA);
    settle();
    sync(a);

    // B edits the same entry while its pass waits for the fetch: the edit is newer and stays.
    const QString mine = FieldCipher::encryptText(QStringLiteral("edited on B"), kPassword);
    hook->onCut = [&] {
        RawDb(b.databasePath())
            .exec(QStringLiteral("UPDATE PassItem SET PassItemName = '%1', PassItemLastUpdate = %2 WHERE "
                                 "PassItemGUID = '%3'")
                      .arg(mine)
                      .arg(nowSeconds(), 0, 'f', 6)
                      .arg(guid));
    };
    cutBefore(2);
    EXPECT_EQ(sync(b), kDone);
    hook->onCut = [this] { service.kill(); };
    use(b);
    EXPECT_EQ(run(ItemRepository::getItem(itemIdOf(b, guid)))->name, "edited on B");
    sync(b);
    sync(a);
    use(a);
    EXPECT_EQ(run(ItemRepository::getItem(id))->name, "edited on B");
}

TEST_F(SyncEndToEnd, ARecordWhoseGuidIsNotAUuidIsSkippedAndLogged)
{
    Machine& a = addMachine("A");
    Machine& b = addMachine("B");
    use(a);
    const RequestParams params{
        {"email", kUser},
        {"token", a.token()},
        {"classes", R"({"classes":[{"GUID":"not_a_uuid-but-accepted","name":"","order":3,"color":null,)"
                    R"("icon":null,"lastUpdate":1700000000.5,"status":1}]})"}};
    ASSERT_TRUE(run(ApiTransport::sendSigned("v2/api/apps/dataClassUpload", params, true)).ok);
    EXPECT_EQ(sync(b), kDone);
    EXPECT_EQ(RawDb(b.databasePath()).scalar("SELECT count(*) FROM PassClass").toInt(), 0);
    const QStringList logged = b.syncErrorLines();
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains("not_a_uuid-but-accepted"));
}

TEST_F(SyncEndToEnd, LongListsTravelInSeveralRequests)
{
    Machine& a = addMachine("A");
    Machine& b = addMachine("B");
    SyncTrigger::install(nullptr);
    use(a);
    for (int i = 0; i < 3; ++i) {
        run(FolderRepository::createFolder(QStringLiteral("F%1").arg(i)));
    }
    for (int i = 0; i < 7; ++i) {
        run(ItemRepository::createItem(entry(QStringLiteral("E%1").arg(i), 0), std::nullopt, std::nullopt));
    }
    SyncEngine::instance().setRequestLimits(3, 4);
    hook->paths.clear();
    EXPECT_EQ(sync(a), kDone);
    EXPECT_EQ(hook->paths.count("/v2/api/apps/dataClassUpload"), 1);
    EXPECT_EQ(hook->paths.count("/v2/api/apps/dataItemUpload"), 3);
    hook->paths.clear();
    EXPECT_EQ(sync(b), kDone);
    EXPECT_EQ(hook->paths.count("/v2/api/apps/data"), 3); // 3 folders + 1 entry, 4, 2
    SyncEngine::instance().setRequestLimits(SyncEngine::kRecordsPerUpload, SyncEngine::kGuidsPerFetch);
    EXPECT_EQ(differences(snapshot(a), snapshot(b), "A", "B"), "");
}

TEST_F(SyncEndToEnd, AnAttachmentFileThatCannotBeReadIsSkippedAndLogged)
{
    Machine& a = addMachine("A");
    Machine& b = addMachine("B");
    SyncTrigger::install(nullptr);
    use(a);
    const qint64 lost =
        run(ItemRepository::createItem(entry("Lost", 0), randomBytes(3000, 30), std::nullopt));
    const qint64 kept =
        run(ItemRepository::createItem(entry("Kept", 0), randomBytes(3000, 31), std::nullopt));
    const QString lostGuid = guidOfItem(a, lost);
    ASSERT_TRUE(QFile::remove(a.userDirectory() + "/" + lostGuid + "_i.l")); // behind the program's back
    const qsizetype logged = a.syncErrorLines().size();
    EXPECT_EQ(sync(a), kDone);
    const QStringList lines = a.syncErrorLines();
    ASSERT_EQ(lines.size(), logged + 1);
    EXPECT_TRUE(lines.last().contains(lostGuid + "_i.l"));
    EXPECT_EQ(sync(b), kDone);
    use(b);
    EXPECT_EQ(run(AttachmentStore::readAttachment(guidOfItem(a, kept), AttachmentKind::Picture)),
              randomBytes(3000, 31));
    EXPECT_FALSE(run(AttachmentStore::readAttachment(lostGuid, AttachmentKind::Picture)));
}
