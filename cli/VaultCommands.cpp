/*
 * Carries one vault command from sign-in to a closed vault. run() is the frame: it picks the user,
 * opens the vault, awaits work() and cleans up whether the work returned or threw. work() makes
 * the first synchronisation where one is due and hands over to the method for the command. Methods
 * that change something store it locally first and then finish through deliverChange(), which
 * decides from m_passesRun, m_lastPassFailure and m_trigger what still has to be sent. These
 * members are not reset, so an object serves a single command.
 */
#include "VaultCommands.h"

#include "CliCommands.h"
#include "ConsolePage.h"
#include "ExitStatus.h"
#include "MasterPasswordSource.h"
#include "UsageError.h"
#include "VaultSession.h"
#include "attachments/AttachmentStore.h"
#include "attachments/TemporaryFolder.h"
#include "export/CsvExporter.h"
#include "export/ExportFile.h"
#include "server/ServiceConfig.h"
#include "shell/Preferences.h"
#include "shell/TextTable.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"
#include "store/RecordStatus.h"
#include "store/SettingsRepository.h"
#include "store/SyncTrigger.h"
#include "store/VaultDatabase.h"
#include "store/VaultTime.h"
#include "sync/SyncEngine.h"
#include "sync/SyncStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace kavira::cli {

namespace {

// The text goes out as UTF-8 whatever the locale, through the same C stdout buffer the export
// writes to, so that the order of output is kept.
void printLine(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

// A value in a tab-separated line: tabs and line breaks would break the line apart.
QString cell(const std::optional<QString>& text)
{
    // An absent text becomes an empty cell, so the columns after it keep their places. Each
    // character is replaced singly: "a\r\nb" comes out with two spaces between a and b.
    QString value = text.value_or(QString());
    value.replace(QLatin1Char('\t'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return value;
}

// No number gives an empty cell, which keeps it apart from a real 0.
QString cell(const std::optional<qint64>& number)
{
    return number ? QString::number(*number) : QString();
}

// Absent text becomes null and empty text stays "", a difference the tab-separated form cannot
// show.
QJsonValue json(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue json(const std::optional<qint64>& number)
{
    return number ? QJsonValue(*number) : QJsonValue(QJsonValue::Null);
}

QJsonValue json(const std::optional<QDateTime>& time)
{
    return time ? QJsonValue(timeToSeconds(*time)) : QJsonValue(QJsonValue::Null);
}

// A field without a value is still present, as null, so a reader can count on the same keys for
// each folder. QJsonObject keeps its keys sorted, so the order written here is not the order
// printed.
QJsonObject folderObject(const Folder& folder)
{
    return QJsonObject{{"id", json(folder.id)},
                       {"order", json(folder.order)},
                       {"name", json(folder.name)},
                       {"guid", json(folder.guid)},
                       {"color", json(folder.color)},
                       {"icon", json(folder.icon)},
                       {"lastUpdate", json(folder.lastUpdate)},
                       {"itemCount", json(folder.itemCount)}};
}

// Shared by the listing and the single-entry view; the two flags decide how much of the entry
// leaves the vault. The listing passes false for both.
QJsonObject itemObject(const VaultItem& item, bool details, bool withPassword)
{
    QJsonObject object{{"id", json(item.id)},
                       {"folderId", json(item.folderId)},
                       {"order", json(item.order)},
                       {"status", item.status ? QJsonValue(*item.status) : QJsonValue(QJsonValue::Null)},
                       {"name", json(item.name)},
                       {"guid", json(item.guid)},
                       {"color", json(item.color)},
                       {"icon", json(item.icon)},
                       {"lastUpdate", json(item.lastUpdate)},
                       {"loginName", json(item.loginName)},
                       {"url", json(item.url)},
                       {"other1", json(item.other1)},
                       {"other2", json(item.other2)},
                       {"other3", json(item.other3)}};
    if (details) {
        object.insert("imageTime", json(item.imageTime));
        object.insert("audioTime", json(item.audioTime));
        object.insert("photoTime", json(item.photoTime));
        object.insert("isImage", item.isImage);
        object.insert("isAudio", item.isAudio);
        object.insert("isPhoto", item.isPhoto);
    }
    // Without the flag the key is left out altogether rather than set to null, so "not asked for"
    // cannot be mistaken for "has no password".
    if (withPassword) {
        object.insert("password", json(item.password));
    }
    return object;
}

void printJson(const QJsonArray& array)
{
    // The indented form ends with a line break of its own; trimming it leaves just the one that
    // printLine adds. An empty list still prints as an empty array.
    printLine(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)).trimmed());
}

// A failure here is reported but not thrown: at the start it must not stop the command, and at the
// end it must not take the place of the command's own status or exception.
void emptyTemporaryFolder()
{
    try {
        TemporaryFolder::empty();
    } catch (const std::exception& error) {
        ConsolePage::printError(QStringLiteral("temporary files: %1").arg(QString::fromUtf8(error.what())));
    }
}

} // namespace

// The arguments are moved in, but cli and operations are kept as references, so both must outlive
// the task that run() returns.
VaultCommands::VaultCommands(const CliArguments& cli, VaultArguments arguments, AccountOperations& operations)
    : m_cli(cli), m_arguments(std::move(arguments)), m_operations(operations)
{}

QCoro::Task<int> VaultCommands::run()
{
    ServiceConfig::install(
        ServiceConfig::load(ServiceConfig::Overrides{m_cli.serviceUrl, m_cli.signatureSecretFile}));
    // The last user is the fallback only when --email is absent. An --email that is present but
    // empty is not replaced by it and is refused below.
    const std::optional<QString> email =
        m_arguments.value("--email") ? m_arguments.value("--email") : Preferences::instance().lastUserName();
    // Checked before the password is read, so nobody types a master password for a command that
    // cannot run.
    if (!email || email->isEmpty()) {
        throw UsageError("no user has signed in on this machine yet; give --email EMAIL");
    }
    const QString password = MasterPasswordSource::read("Master password: ");
    emptyTemporaryFolder();
    // The command decides itself what single exchange follows its change (see work()).
    SyncTrigger::install(&m_trigger);

    // Signs in only when this machine keeps no usable token for the user (VaultSession).
    VaultSession session(m_operations);
    auto opening = session.open(*email, password);
    const AccountOutcome outcome = co_await opening;
    // Offline the command works on this machine's vault; its synchronisation then fails and says so.
    if (outcome != AccountOutcome::Done && outcome != AccountOutcome::DoneOffline) {
        auto closing = VaultDatabase::instance().closeVault();
        co_await closing;
        co_return CliCommands::exitStatusOf(outcome);
    }

    // Holds until work() returns a status of its own. If work() throws, the exception is what
    // reaches the caller, not this value.
    int status = ExitStatus::LocalFailure;
    std::exception_ptr failure;
    try {
        auto working = work();
        status = co_await working;
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, and the cleanup below has to await.
        // The exception is therefore kept here and thrown again once the vault is closed.
        failure = std::current_exception();
    }
    // Nothing is left half-done: the synchronisations finish and the vault closes before the end.
    auto settling = SyncEngine::instance().waitUntilIdle();
    // Has to come before the vault is closed: a synchronisation still running would otherwise lose
    // the database it reads and writes.
    co_await settling;
    // The installed pointer leads into this object, so it is withdrawn once the engine is idle and
    // nothing more is to be requested through it.
    SyncTrigger::install(nullptr);
    auto closing = VaultDatabase::instance().closeVault();
    co_await closing;
    // Runs after the vault is closed and before the exception is passed on, so files decrypted
    // during a command that failed are cleared as well.
    emptyTemporaryFolder();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return status;
}

// The pass is counted before it is awaited, so a failed one counts too. deliverChange() needs both
// facts: 0 passes means none was tried, while 1 pass with a failure text means the service's
// records may not have arrived.
QCoro::Task<QString> VaultCommands::synchronise()
{
    m_passesRun += 1;
    auto syncing = SyncEngine::instance().syncAndWait();
    m_lastPassFailure = (co_await syncing).value_or(QString());
    co_return m_lastPassFailure;
}

// Three cases, by example. edit-item after a good first pass: m_passesRun is 1, the failure text
// is empty, and only the change is sent. edit-item after a failed first pass: a second full pass
// is tried. add-item, with m_passesRun at 0: the change goes alone if the last-sync setting
// exists, else a full pass runs. When the change requested no synchronisation, the second branch
// is skipped and the result is Done.
QCoro::Task<int> VaultCommands::deliverChange()
{
    auto settling = SyncEngine::instance().waitUntilIdle();
    co_await settling;
    QString failure;
    // A new folder or entry needs no pass before it. When an earlier pass ended well (on this
    // machine, by this or an earlier command), what changed since then goes up alone, the new
    // record with it; what is newer on the service waits for the next command that reads.
    bool sendAlone = false;
    if (m_passesRun == 0) {
        // Only whether the setting exists matters here; its value is not looked at.
        auto marking = SettingsRepository::getSetting(SyncStore::kLastSyncSetting);
        sendAlone = (co_await marking).has_value();
    }
    if ((m_passesRun == 0 && !sendAlone) || !m_lastPassFailure.isEmpty()) {
        // No pass ever ended well here, or the one before the change failed: one pass sends the
        // change and brings what is newer on the service.
        auto syncing = synchronise();
        failure = co_await syncing;
    } else if (m_trigger.requested()) {
        // The pass before the change left both sides alike: only the change goes up.
        auto sending = SyncEngine::instance().sendChangesSinceLastPass();
        failure = (co_await sending).value_or(QString());
    }
    // The change is already stored at this point and is not taken back. A caller that sees the
    // network status should not repeat an add command, which would create a second record; a later
    // synchronisation is what is needed.
    if (!failure.isEmpty()) {
        ConsolePage::printError(QStringLiteral("stored on this machine, but the synchronisation failed: ") +
                                failure);
        co_return ExitStatus::NetworkFailure;
    }
    co_return ExitStatus::Done;
}

QCoro::Task<int> VaultCommands::work()
{
    // One synchronisation per command. A command that reads or changes what the vault holds first
    // synchronises, as the main screen does when it opens, so that it sees, and changes, the
    // service's latest records (an edit never overwrites a change made elsewhere with this
    // machine's older copy); its change then goes up alone (deliverChange). A new folder or entry
    // needs nothing from the service first: it goes up alone after an earlier good pass, else the
    // one pass runs after it and sends it.
    const QString& command = m_arguments.command;
    // Stays empty for the two add commands, so they print no warning below and reach their method
    // without having contacted the service for a pass.
    QString failure;
    if (command != QStringLiteral("add-item") && command != QStringLiteral("add-folder")) {
        auto opening = synchronise();
        failure = co_await opening;
    }
    // For sync the pass is the whole job, so its failure is the command's failure. The other
    // commands go on after a warning.
    if (command == QStringLiteral("sync")) {
        if (!failure.isEmpty()) {
            ConsolePage::printError(failure);
            co_return ExitStatus::NetworkFailure;
        }
        ConsolePage::printInfo(translate(QStringLiteral("sync_done")));
        co_return ExitStatus::Done;
    }
    // The warning does not change the exit status by itself: items without a connection prints it,
    // lists the local entries and still ends with Done. A changing command gets its status from
    // deliverChange().
    if (!failure.isEmpty()) {
        ConsolePage::printError(QStringLiteral("synchronisation failed, working on this machine's copy: ") +
                                failure);
    }
    // The lambda is an ordinary function that returns the chosen method's task; it is not a
    // coroutine. With co_return or co_await in it, its body could run on after the temporary
    // closure holding "this" and "command" is gone.
    QCoro::Task<int> running = [this, &command]() -> QCoro::Task<int> {
        if (command == QStringLiteral("folders")) {
            return listFolders();
        }
        if (command == QStringLiteral("items")) {
            return listItems();
        }
        if (command == QStringLiteral("show")) {
            return show();
        }
        if (command == QStringLiteral("add-folder")) {
            return addFolder();
        }
        if (command == QStringLiteral("edit-folder")) {
            return editFolder();
        }
        if (command == QStringLiteral("delete-folder")) {
            return deleteFolder();
        }
        if (command == QStringLiteral("add-item")) {
            return addItem();
        }
        if (command == QStringLiteral("edit-item")) {
            return editItem();
        }
        if (command == QStringLiteral("move-up") || command == QStringLiteral("move-down")) {
            return move();
        }
        if (command == QStringLiteral("attachment")) {
            return attachment();
        }
        if (command == QStringLiteral("export")) {
            return exportItems();
        }
        // What remains is trash, restore and delete. A new command needs its own branch above:
        // changeStatus() treats a name it does not compare against as delete when the entry is in
        // the trash.
        return changeStatus();
    }();
    co_return co_await running;
}

QCoro::Task<int> VaultCommands::listFolders()
{
    auto listing = FolderRepository::listFolders();
    const QList<Folder> folders = co_await listing;
    if (m_arguments.json) {
        QJsonArray array;
        for (const Folder& folder : folders) {
            array.append(folderObject(folder));
        }
        printJson(array);
        co_return ExitStatus::Done;
    }
    // There is no heading line, so a column is known by its position alone. Moving one or
    // inserting one in the middle changes the meaning for whoever splits the lines at tabs.
    for (const Folder& folder : folders) {
        printLine(QStringList{cell(folder.id), cell(folder.name), cell(folder.itemCount), cell(folder.order),
                              cell(folder.color), cell(folder.icon), cell(folder.guid)}
                      .join(QLatin1Char('\t')));
    }
    co_return ExitStatus::Done;
}

QCoro::Task<int> VaultCommands::listItems()
{
    const qint64 folderId = m_arguments.idAt(0);
    // The trash is exempt because requireFolder() accepts only ids above 0. With the check, a
    // mistyped folder id ends in a usage error instead of looking like an empty folder.
    if (folderId != TrashFolderId) {
        auto checking = requireFolderOrNone(folderId);
        co_await checking;
    }
    auto listing = ItemRepository::listItems(folderId);
    const QList<VaultItem> items = co_await listing;
    if (m_arguments.json) {
        QJsonArray array;
        for (const VaultItem& item : items) {
            array.append(itemObject(item, false, false));
        }
        printJson(array);
        co_return ExitStatus::Done;
    }
    for (const VaultItem& item : items) {
        printLine(QStringList{cell(item.id), cell(item.folderId), cell(item.order),
                              item.status ? QString::number(*item.status) : QString(), cell(item.name),
                              cell(item.loginName), cell(item.url), cell(item.guid)}
                      .join(QLatin1Char('\t')));
    }
    co_return ExitStatus::Done;
}

// Both output forms come from the same object, so the password rule of itemObject() holds for the
// plain text too. Entries in the trash can be shown; deleted ones cannot.
QCoro::Task<int> VaultCommands::show()
{
    auto reading = requireItem(m_arguments.idAt(0));
    const VaultItem item = co_await reading;
    const QJsonObject object = itemObject(item, true, m_arguments.showPassword);
    if (m_arguments.json) {
        printLine(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)).trimmed());
        co_return ExitStatus::Done;
    }
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonValue value = it.value();
        // Numbers and booleans are turned to text by the JSON writer, which takes an array or an
        // object but no bare value. So 42 is wrapped as "[42]", mid(1) leaves "42]" and chopped(1)
        // leaves "42". Strings skip this, as they would come back quoted and escaped.
        const QString text =
            value.isString() ? value.toString()
            : value.isNull()
                ? QString()
                : QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
                      .mid(1)
                      .chopped(1);
        // cell() keeps a text of several lines on its one "key: value" line. The exact text, with
        // its line breaks, is in the --json form.
        printLine(it.key() + QStringLiteral(": ") + cell(text));
    }
    co_return ExitStatus::Done;
}

QCoro::Task<int> VaultCommands::addFolder()
{
    auto creating = FolderRepository::createFolder(m_arguments.operands.at(0));
    const qint64 id = co_await creating;
    // Printed before the change is sent, so the caller learns the new id even when the sending
    // fails and the exit status is not Done.
    printLine(QString::number(id));
    auto finishing = deliverChange();
    co_return co_await finishing;
}

QCoro::Task<int> VaultCommands::editFolder()
{
    auto reading = requireFolder(m_arguments.idAt(0));
    // The stored folder is the starting point, so a colour or icon that was not given keeps its
    // value. The name is assigned without a check and relies on --name being a required option.
    Folder folder = co_await reading;
    folder.name = m_arguments.value("--name");
    if (const auto colour = m_arguments.value("--color")) {
        folder.color = colour;
    }
    if (const auto icon = m_arguments.value("--icon")) {
        folder.icon = icon;
    }
    auto editing = FolderRepository::editFolder(folder);
    co_await editing;
    auto finishing = deliverChange();
    co_return co_await finishing;
}

QCoro::Task<int> VaultCommands::deleteFolder()
{
    auto reading = requireFolder(m_arguments.idAt(0));
    const Folder folder = co_await reading;
    // The id can be dereferenced because requireFolder() returns only a folder whose id equalled
    // the one asked for.
    auto deleting = FolderRepository::deleteFolder(*folder.id);
    co_await deleting;
    auto finishing = deliverChange();
    co_return co_await finishing;
}

// Works on a blank entry for add-item and on the stored one for edit-item. Only fields whose
// option was given are touched: edit-item 5 --title X leaves the login, link and texts as they
// were. Nothing is stored here; the caller passes the entry on.
void VaultCommands::applyItemOptions(VaultItem& item) const
{
    if (const auto folder = m_arguments.value("--folder")) {
        // Naming the folder the entry is already in changes nothing, so it keeps its place. An
        // entry in folder 3 given --folder 4 gets folder 4 and the high order number. toLongLong()
        // gives 0 for text that is no number, so the ids must have been checked when the arguments
        // were parsed.
        if (item.folderId != folder->toLongLong()) {
            item.folderId = folder->toLongLong();
            item.order = 10000; // last in the folder it moves to
        }
    }
    const auto set = [this](std::optional<QString>& field, const char* option) {
        if (const auto value = m_arguments.value(QString::fromLatin1(option))) {
            field = value;
        }
    };
    set(item.name, "--title");
    set(item.loginName, "--login");
    set(item.url, "--url");
    set(item.other1, "--other1");
    set(item.other2, "--other2");
    set(item.other3, "--other3");
    // Never an argument: the process list would show it.
    if (qEnvironmentVariableIsSet("KAVIRA_ITEM_PASSWORD")) {
        // The test is whether the variable is set, not whether it holds text: set but empty, it
        // replaces the password with an empty one. A variable left exported applies to each later
        // add-item and edit-item as well.
        item.password = qEnvironmentVariable("KAVIRA_ITEM_PASSWORD");
    }
}

QByteArray VaultCommands::readInputFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    return file.readAll();
}

// The folder check and the file reads all come before createItem(), so an unknown folder or an
// unreadable file ends the command with nothing stored.
QCoro::Task<int> VaultCommands::addItem()
{
    VaultItem item;
    applyItemOptions(item);
    // Relies on --folder being required for add-item; applyItemOptions() has then filled in the
    // folder id.
    auto checking = requireFolderOrNone(*item.folderId);
    co_await checking;
    std::optional<QByteArray> picture;
    std::optional<QByteArray> voiceNote;
    if (const auto path = m_arguments.value("--picture")) {
        picture = readInputFile(*path);
    }
    if (const auto path = m_arguments.value("--voice-note")) {
        voiceNote = readInputFile(*path);
    }
    auto creating = ItemRepository::createItem(item, picture, voiceNote);
    const qint64 id = co_await creating;
    printLine(QString::number(id));
    auto finishing = deliverChange();
    co_return co_await finishing;
}

QCoro::Task<int> VaultCommands::editItem()
{
    auto reading = requireItem(m_arguments.idAt(0));
    VaultItem item = co_await reading;
    applyItemOptions(item);
    // Checked only when a folder was named. An edit that leaves the folder alone does not depend
    // on the entry's present folder being in the list.
    if (m_arguments.value("--folder")) {
        auto checking = requireFolderOrNone(*item.folderId);
        co_await checking;
    }
    // The editor's save: attachments stay unless replaced; a replaced one gets the time now.
    auto readingPicture = AttachmentStore::readAttachment(*item.guid, AttachmentKind::Picture);
    std::optional<QByteArray> picture = co_await readingPicture;
    auto readingVoice = AttachmentStore::readAttachment(*item.guid, AttachmentKind::VoiceNote);
    std::optional<QByteArray> voiceNote = co_await readingVoice;
    // Taken once, so a picture and a voice note replaced by the same command carry the same time.
    const QDateTime now = QDateTime::currentDateTime();
    if (const auto path = m_arguments.value("--picture")) {
        picture = readInputFile(*path);
        item.imageTime = now;
    }
    if (const auto path = m_arguments.value("--voice-note")) {
        voiceNote = readInputFile(*path);
        item.audioTime = now;
    }
    // The first step that stores anything. Until here the options and files have changed only
    // local copies, so an exception above leaves the entry untouched.
    auto editing = ItemRepository::editItem(item, picture, voiceNote);
    co_await editing;
    auto finishing = deliverChange();
    co_return co_await finishing;
}

// Enforces the path an entry takes: trash needs an active entry, restore and delete need a trashed
// one. To remove active entry 12 for good takes trash 12 and then delete 12; delete 12 alone is
// refused.
QCoro::Task<int> VaultCommands::changeStatus()
{
    auto reading = requireItem(m_arguments.idAt(0));
    const VaultItem item = co_await reading;
    const QString& command = m_arguments.command;
    const int status = item.status.value_or(0);
    if (command == QStringLiteral("trash")) {
        if (status != static_cast<int>(RecordStatus::Active)) {
            throw UsageError("entry " + std::to_string(*item.id) + " is not active");
        }
        auto trashing = ItemRepository::trashItem(*item.id);
        co_await trashing;
    } else if (status != static_cast<int>(RecordStatus::Trashed)) {
        throw UsageError(
            "entry " + std::to_string(*item.id) + " is not in the trash" +
            (command == QStringLiteral("delete") ? "; only an entry in the trash is deleted for good" : ""));
    } else if (command == QStringLiteral("restore")) {
        auto restoring = ItemRepository::restoreItem(*item.id);
        co_await restoring;
    } else {
        auto deleting = ItemRepository::deleteItem(*item.id, *item.guid);
        co_await deleting;
    }
    auto finishing = deliverChange();
    co_return co_await finishing;
}

QCoro::Task<int> VaultCommands::move()
{
    auto reading = requireItem(m_arguments.idAt(0));
    const VaultItem stored = co_await reading;
    if (stored.status != static_cast<int>(RecordStatus::Active)) {
        throw UsageError("entry " + std::to_string(*stored.id) + " is not active");
    }
    // As the screens do: the entry as its folder's listing numbers it.
    auto listing = ItemRepository::listItems(stored.folderId.value_or(NoFolderId));
    const QList<VaultItem> items = co_await listing;
    // The entry handed to the move is the one from the listing, not "stored", since the two may
    // carry different order numbers.
    const auto found =
        std::find_if(items.cbegin(), items.cend(), [&](const VaultItem& i) { return i.id == stored.id; });
    if (found == items.cend()) {
        throw UsageError("entry " + std::to_string(*stored.id) + " is not in its folder's list");
    }
    if (m_arguments.command == QStringLiteral("move-up")) {
        auto moving = ItemRepository::moveItemUp(*found);
        co_await moving;
    } else {
        auto moving = ItemRepository::moveItemDown(*found);
        co_await moving;
    }
    auto finishing = deliverChange();
    co_return co_await finishing;
}

QCoro::Task<int> VaultCommands::attachment()
{
    auto reading = requireItem(m_arguments.idAt(0));
    const VaultItem item = co_await reading;
    // Any word other than "image" selects the voice note, so the choice between the two allowed
    // words has to be enforced during parsing.
    const bool picture = m_arguments.operands.at(1) == QStringLiteral("image");
    auto decrypting = AttachmentStore::readAttachment(*item.guid, picture ? AttachmentKind::Picture
                                                                          : AttachmentKind::VoiceNote);
    const std::optional<QByteArray> bytes = co_await decrypting;
    // Tested before the output file is opened, so asking for an attachment that does not exist
    // leaves a file already at that path alone.
    if (!bytes) {
        throw UsageError("entry " + std::to_string(*item.id) + " has no " +
                         (picture ? "picture" : "voice note"));
    }
    const QString path = m_arguments.operands.at(2);
    // QSaveFile writes to a temporary file and puts it in place of the target on commit(). The
    // conditions below stop at the first failure, commit() is then not reached, and an existing
    // file keeps its old content.
    QSaveFile file(path);
    // Decrypted bytes: readable by this user only, from the first byte on.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(*bytes) != bytes->size() || !file.commit()) {
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    co_return ExitStatus::Done;
}

// Three destinations: a new file in the export folder without --output, standard output for "-",
// and otherwise the named file. Where a file is written, its path is printed as the result.
QCoro::Task<int> VaultCommands::exportItems()
{
    const std::optional<QString> output = m_arguments.value("--output");
    if (!output) {
        // The settings page's export: a new file in the export folder, nothing opened.
        auto exporting = CsvExporter::exportAllItems(CsvExporter::Options{});
        const CsvExporter::Result result = co_await exporting;
        // This exporter reports failure in its result instead of throwing, so it is turned into a
        // message and a status here.
        if (!result.path) {
            ConsolePage::printError(QStringLiteral("export failed: ") + result.failure);
            co_return ExitStatus::LocalFailure;
        }
        printLine(QDir::toNativeSeparators(*result.path));
        co_return ExitStatus::Done;
    }
    auto building = CsvExporter::csvDocument();
    const QByteArray document = co_await building;
    // fwrite() may only fill the buffer, so a full disk behind a redirected output can show up
    // first in fflush(). Both are checked before the export counts as done.
    if (*output == QStringLiteral("-")) {
        // Standard output carries the document alone.
        if (std::fwrite(document.constData(), 1, static_cast<size_t>(document.size()), stdout) !=
                static_cast<size_t>(document.size()) ||
            std::fflush(stdout) != 0) {
            throw std::runtime_error("cannot write the export to standard output");
        }
        co_return ExitStatus::Done;
    }
    ExportFile::writeOwnerOnly(*output, document);
    // Printed as an absolute path, so a relative --output can be found without knowing the
    // directory the command ran in.
    printLine(QDir::toNativeSeparators(QFileInfo(*output).absoluteFilePath()));
    co_return ExitStatus::Done;
}

QCoro::Task<VaultItem> VaultCommands::requireItem(qint64 id)
{
    auto reading = ItemRepository::getItem(id);
    const std::optional<VaultItem> item = co_await reading;
    // A record marked deleted can still be found by its id, and here it counts as missing. Trashed
    // entries pass; callers that need an active one check the status themselves.
    if (!item || item->status == static_cast<int>(RecordStatus::Deleted)) {
        throw UsageError("there is no entry " + std::to_string(id));
    }
    co_return *item;
}

QCoro::Task<Folder> VaultCommands::requireFolder(qint64 id)
{
    auto listing = FolderRepository::listFolders();
    const QList<Folder> folders = co_await listing;
    for (const Folder& folder : folders) {
        // The test for id > 0 refuses the trash (-1) and "no folder" (0) even if the listing
        // should contain rows for them, so these can be neither edited nor deleted.
        if (folder.id == id && id > 0) {
            co_return folder;
        }
    }
    throw UsageError("there is no folder " + std::to_string(id));
}

// Lets 0 through for entries without a folder. -1 goes on to requireFolder() and is refused, so
// --folder -1 cannot be used to put an entry in the trash past changeStatus().
QCoro::Task<void> VaultCommands::requireFolderOrNone(qint64 id)
{
    if (id != NoFolderId) {
        auto checking = requireFolder(id);
        co_await checking;
    }
}

} // namespace kavira::cli
