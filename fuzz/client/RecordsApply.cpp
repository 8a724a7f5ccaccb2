// The records reply as a pass takes it in: read, applied to a real vault (an SQLite file in a
// temporary home folder), listed as the vault screens list it, and uploaded again as the next pass
// would. Whatever a server sends, the vault must still list, plan and upload afterwards.
#include "FuzzSupport.h"
#include "server/ReplyFormatError.h"
#include "session/AppState.h"
#include "session/SignedInUser.h"
#include "shell/Preferences.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"
#include "store/VaultDatabase.h"
#include "sync/ServerChanges.h"
#include "sync/SyncPlan.h"
#include "sync/SyncStore.h"
#include "sync/UploadJson.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <cstdlib>
#include <exception>
#include <string>

using namespace kavira;
using fuzz::expect;

namespace {

VaultHandle g_vault;
QString g_userDirectory;

// Runs a coroutine to its end on this thread's event loop; its exception is rethrown here
// (QCoro::waitFor alone would never return from a task that throws).
template <class T> QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr& error)
{
    try {
        co_return co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::nullopt;
}
template <class T> T await(QCoro::Task<T>&& task)
{
    std::exception_ptr error;
    std::optional<T> result = QCoro::waitFor(catching(std::move(task), error));
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

[[noreturn]] void failWith(const char* step, const std::exception& error)
{
    const std::string message = std::string(step) + " threw: " + error.what();
    fuzz::fail(message.c_str());
}

SyncStamps stampsOf(const ServerChanges& changes)
{
    SyncStamps stamps;
    for (const ServerFolder& folder : changes.folders) {
        stamps.folders.append(FolderStamp{folder.guid, folder.lastUpdate});
    }
    for (const ServerItem& item : changes.items) {
        ItemStamp stamp;
        stamp.guid = item.guid;
        stamp.lastUpdate = item.lastUpdate;
        stamps.items.append(stamp);
    }
    return stamps;
}

template <class Record> bool guidsUnique(const QList<Record>& records)
{
    QSet<QString> seen;
    for (const Record& record : records) {
        if (seen.contains(record.guid)) {
            return false;
        }
        seen.insert(record.guid);
    }
    return true;
}

// The listings of the vault screens. No record from elsewhere may make them fail: a text that
// does not decrypt reads as a marker, a record the vault cannot show is not stored.
void listLikeTheScreens()
{
    try {
        const QList<Folder> folders = await(FolderRepository::listFolders());
        for (const Folder& folder : folders) {
            if (folder.id) {
                await(ItemRepository::listItems(*folder.id));
            }
        }
        await(ItemRepository::listAllItems());
    } catch (const std::exception& error) {
        failWith("listing the vault", error);
    }
}

SyncStamps readStamps()
{
    try {
        return await(SyncStore::readStamps(g_vault));
    } catch (const std::exception& error) {
        failWith("reading the vault's stamps", error);
    }
}

// The next pass, planned against the same records, moves nothing.
void expectNothingToMove(const SyncStamps& server, const SyncStamps& local, const char* fetched,
                         const char* sent)
{
    const SyncPlan plan = SyncPlan::make(server, local);
    expect(plan.foldersToLocal.isEmpty() && plan.itemsToLocal.isEmpty(), fetched);
    expect(plan.foldersToServer.isEmpty() && plan.itemsToServer.isEmpty(), sent);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // A home folder of its own, so that the vault and the preferences never touch the user's.
    static QTemporaryDir home;
    if (!home.isValid()) {
        std::abort();
    }
    const QByteArray path = home.path().toUtf8();
    setenv("HOME", path.constData(), 1);
    setenv("XDG_DATA_HOME", (path + "/.local/share").constData(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/.config").constData(), 1);
    setenv("XDG_CACHE_HOME", (path + "/.cache").constData(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    new QCoreApplication(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavira"));
    QCoreApplication::setApplicationName(QStringLiteral("kavira-fuzz"));

    const QString user = QStringLiteral("fuzz@example.com");
    AppState::instance().setCurrentUser(CurrentUser(user, QStringLiteral("master password"), QString()));
    Preferences::instance().setLastUserName(user);
    g_vault = await(VaultDatabase::instance().vault());
    g_userDirectory = SignedInUser::directory();
    // Nothing here needs to survive a power cut: the runs are faster without waiting for the disk.
    await(g_vault.run(
        [](SqlConnection& db) { return db.execute(QStringLiteral("PRAGMA synchronous = OFF")); }));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QJsonValue> body = fuzz::jsonBody(fuzz::bytesOf(data, size));
    if (!body) {
        return 0;
    }
    ServerChanges changes;
    try {
        changes = ServerChanges::read(*body);
    } catch (const ReplyFormatError&) {
        return 0;
    }
    if (changes.isRefused()) {
        return 0;
    }

    // Every input starts from an empty vault.
    await(g_vault.run([](SqlConnection& db) {
        db.execute(QStringLiteral("DELETE FROM PassItem"));
        return db.execute(QStringLiteral("DELETE FROM PassClass"));
    }));

    const ServerChanges received = changes;
    SyncStore::WriteContext context;
    context.userDirectory = g_userDirectory;
    context.passStart = QDateTime::currentDateTime();
    try {
        await(SyncStore::applyChanges(g_vault, std::move(changes), context));
    } catch (const std::exception& error) {
        failWith("applying the records", error);
    }

    // Duplicate GUIDs in one reply leave the newest of them; the plan cannot be judged then.
    const bool unique = guidsUnique(received.folders) && guidsUnique(received.items);
    SyncStamps local = readStamps();
    if (unique) {
        expectNothingToMove(stampsOf(received), local, "fetched records are in the vault",
                            "fetched records are not sent back");
    }
    listLikeTheScreens();
    // A listing may renumber entries, but changes no stamp: nothing looks edited here afterwards.
    local = readStamps();
    if (unique) {
        expectNothingToMove(stampsOf(received), local, "a listing loses no fetched record",
                            "a listing makes no record look edited here");
    }

    // Sending the stored records up again gives JSON the server can read, one record per row.
    QStringList folderGuids;
    for (const FolderStamp& folder : local.folders) {
        folderGuids.append(folder.guid);
    }
    QStringList itemGuids;
    for (const ItemStamp& item : local.items) {
        itemGuids.append(item.guid);
    }
    try {
        const QList<SqlRow> folderRows = await(SyncStore::folderRows(g_vault, folderGuids));
        const QList<SqlRow> itemRows = await(SyncStore::itemRows(g_vault, itemGuids));
        const std::optional<QJsonValue> folders = fuzz::jsonBody(UploadJson::folders(folderRows).toUtf8());
        const std::optional<QJsonValue> items = fuzz::jsonBody(UploadJson::items(itemRows).toUtf8());
        expect(folders && items, "an upload is JSON");
        expect(folders->toObject().value(QStringLiteral("classes")).toArray().size() == folderRows.size(),
               "an upload carries every folder");
        expect(items->toObject().value(QStringLiteral("items")).toArray().size() == itemRows.size(),
               "an upload carries every entry");
    } catch (const std::exception& error) {
        failWith("uploading the stored records", error);
    }
    return 0;
}
