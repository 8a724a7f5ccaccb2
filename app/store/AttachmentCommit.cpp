/*
 * Takes file changes through three stages: replace(), replaceWithDownload() and remove() prepare
 * ".new" files and collect m_changes, commit() writes those changes as records in the caller's
 * transaction, and makeChange() then renames or deletes. recover() replays the records that
 * outlived a process through the same makeChange(), so a change made twice must end like one made
 * once. m_staged and m_committed decide who owns a ".new": this object until the transaction
 * succeeds, its record afterwards. commit() empties neither list, so an object serves a single
 * commit.
 */
#include "store/AttachmentCommit.h"

#include "attachments/AttachmentError.h"
#include "attachments/AttachmentStore.h"
#include "shell/AppLog.h"
#include "shell/KillPoint.h"
#include "store/SqlConnection.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kavira {

namespace {

const QString kLogTag = QStringLiteral("attachment files");
const QString kNewSuffix = QStringLiteral(".new");
const QString kPartSuffix = QStringLiteral(".part");
// A download still arriving (DownloadClient writes "<part>.download" and renames it when whole).
const QString kArrivingSuffix = QStringLiteral(".part.download");

// Goes through UTF-16, so that on Windows the name does not pass through the local 8-bit code
// page.
std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

// The file's bytes reach the disk before the transaction that names them commits: otherwise a
// power cut could leave a committed record pointing at an empty file.
void syncToDisk(QFile& file)
{
    // flush() only hands Qt's buffer to the operating system; the call below pushes it on to the
    // disk and is skipped when the flush has failed.
    bool synced = file.flush();
#ifdef Q_OS_WIN
    synced = synced && ::_commit(file.handle()) == 0;
#else
    synced = synced && ::fsync(file.handle()) == 0;
#endif
    if (!synced) {
        throw AttachmentError("cannot write " + file.fileName().toStdString() + " to disk");
    }
}

// Renames in the folder reach the disk before their records are cleared. Best effort: Windows has
// no such call, and a failure only means the next open makes the (already made) change again.
void syncDirectory(const QString& directory)
{
#ifndef Q_OS_WIN
    // A folder is synced through a read-only descriptor; O_DIRECTORY makes open() fail on anything
    // that is not a folder.
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(directory);
#endif
}

// Comes first in replace(), replaceWithDownload() and remove(), before a path is built from the
// name. The message quotes at most 64 characters of it.
void requireAttachmentName(const QString& fileName)
{
    if (!AttachmentCommit::isAttachmentFileName(fileName)) {
        throw AttachmentError("not an attachment file name: \"" + fileName.left(64).toStdString() + "\"");
    }
}

// Makes one recorded change; gives the error text when it fails. Both changes may be made again:
// a ".new" already moved into place, or a file already deleted, counts as done.
std::optional<QString> makeChange(const QString& directory, const QString& fileName, int action)
{
    const QString target = directory + QLatin1Char('/') + fileName;
    std::error_code error;
    // 1 is Action::Replace, which is private to the class and cannot be named here. Any other
    // number takes the deleting branch, which is why recover() checks the number before it calls.
    if (action == 1) {
        const QString source = target + kNewSuffix;
        if (!QFileInfo::exists(source)) {
            return std::nullopt;
        }
        // std::filesystem::rename replaces an existing target, whereas QFile::rename refuses to;
        // the overload with an error code reports a failure instead of throwing.
        std::filesystem::rename(fsPath(source), fsPath(target), error);
    } else {
        // A file that is not there sets no error, so a repeated deletion succeeds.
        std::filesystem::remove(fsPath(target), error);
    }
    if (error) {
        return QStringLiteral("%1 %2: %3")
            .arg(action == 1 ? QStringLiteral("cannot put in place") : QStringLiteral("cannot delete"),
                 target, QString::fromStdString(error.message()));
    }
    return std::nullopt;
}

void logNote(const QString& note)
{
    AppLog::instance().log(kLogTag, note);
}

} // namespace

const QString AttachmentCommit::kCreateTable =
    QStringLiteral("CREATE TABLE PendingAttachmentFile (PendingID integer PRIMARY KEY AUTOINCREMENT, "
                   "FileName text NOT NULL, Action integer NOT NULL);");

bool AttachmentCommit::isAttachmentFileName(QStringView name)
{
    // 36 characters of UUID and 4 of suffix make 40. The suffix must match in case too: "_I.L" is
    // refused.
    if (name.size() != 40 || !AttachmentStore::isGuid(name.left(36))) {
        return false;
    }
    const QStringView suffix = name.mid(36);
    return suffix == u"_i.l" || suffix == u"_a.l" || suffix == u"_p.l";
}

// db and the characters behind operation are not copied, so both must outlive this object; a
// string literal does.
AttachmentCommit::AttachmentCommit(SqlConnection& db, QString userDirectory, const char* operation)
    : m_db(db), m_directory(std::move(userDirectory)), m_operation(operation)
{}

AttachmentCommit::~AttachmentCommit()
{
    // A ".new" still present after the transaction belongs to a rename that failed. Deleting it
    // would make the next attempt take the recorded change for done, and the new content would be
    // lost.
    if (m_committed) {
        return;
    }
    for (const QString& fileName : std::as_const(m_staged)) {
        QFile::remove(pathOf(fileName) + kNewSuffix);
    }
}

QString AttachmentCommit::pathOf(const QString& fileName) const
{
    return m_directory + QLatin1Char('/') + fileName;
}

// Runs the file's records in PendingID order, so a Replace followed by a Remove ends with no file.
// The records go only when all of them succeeded; after a failure halfway they all stay, and the
// repeat skips what is already made.
void AttachmentCommit::finishEarlierChanges(const QString& fileName)
{
    const QList<SqlRow> rows = m_db.query(
        QStringLiteral(
            "SELECT PendingID, Action FROM PendingAttachmentFile WHERE FileName = ? ORDER BY PendingID"),
        {fileName});
    if (rows.isEmpty()) {
        return;
    }
    for (const SqlRow& row : rows) {
        if (const std::optional<QString> failure =
                makeChange(m_directory, fileName, row.value(QStringLiteral("Action")).toInt())) {
            throw AttachmentError("an earlier change is not finished: " + failure->toStdString());
        }
    }
    syncDirectory(m_directory);
    m_db.execute(QStringLiteral("DELETE FROM PendingAttachmentFile WHERE FileName = ?"), {fileName});
}

// Keeps one change per file, at the place of its first mention: replace A, replace B, remove A
// becomes Remove A, Replace B.
void AttachmentCommit::plan(const QString& fileName, Action action)
{
    for (Change& change : m_changes) {
        if (change.fileName == fileName) {
            change.action = action; // the later wish wins
            return;
        }
    }
    m_changes.append({fileName, action});
}

void AttachmentCommit::replace(const QString& fileName, const QByteArray& bytes)
{
    requireAttachmentName(fileName);
    finishEarlierChanges(fileName);
    const QString path = pathOf(fileName) + kNewSuffix;
    // Listed before the file is opened, so that the destructor also deletes a half-written one.
    // Listing it once lets a single removeOne() in remove() forget it.
    if (!m_staged.contains(fileName)) {
        m_staged.append(fileName);
    }
    QFile file(path);
    // Truncate discards the content of an earlier replace() of the same file in this commit. A
    // short write counts as a failure, not only the -1 of an error.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        throw AttachmentError("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    syncToDisk(file);
    // Planned last, so a first replace() that throws above leaves no change pointing at incomplete
    // content.
    plan(fileName, Action::Replace);
}

bool AttachmentCommit::replaceWithDownload(const QString& fileName, const QString& partPath)
{
    requireAttachmentName(fileName);
    finishEarlierChanges(fileName);
    if (!QFileInfo::exists(partPath)) {
        return false;
    }
    const QString path = pathOf(fileName) + kNewSuffix;
    if (!m_staged.contains(fileName)) {
        m_staged.append(fileName);
    }
    std::error_code error;
    // The download is moved, not copied: if the commit does not happen, the destructor deletes the
    // ".new" and nothing is left at partPath.
    std::filesystem::rename(fsPath(partPath), fsPath(path), error);
    if (error) {
        throw AttachmentError("cannot move the download " + partPath.toStdString() + ": " + error.message());
    }
    plan(fileName, Action::Replace);
    return true;
}

void AttachmentCommit::remove(const QString& fileName)
{
    requireAttachmentName(fileName);
    finishEarlierChanges(fileName);
    // A staged file has a Replace planned, which must turn into a Remove even when no file of that
    // name exists yet; returning early would record a replacement whose ".new" has just been
    // deleted.
    if (m_staged.removeOne(fileName)) {
        QFile::remove(pathOf(fileName) + kNewSuffix); // replaced, then removed in the same commit
    } else if (!QFileInfo::exists(pathOf(fileName))) {
        return;
    }
    plan(fileName, Action::Remove);
}

// A missing ".new" is the proof that a replacement was made; a record whose rename failed still
// has its ".new" and stays. Names that are not attachment file names are left for recover() to
// report and drop.
void AttachmentCommit::clearMadeReplacements()
{
    QVariantList made;
    for (const SqlRow& row :
         m_db.query(QStringLiteral("SELECT PendingID, FileName FROM PendingAttachmentFile WHERE Action = %1")
                        .arg(static_cast<int>(Action::Replace)))) {
        const QString fileName = row.value(QStringLiteral("FileName")).toString();
        if (isAttachmentFileName(fileName) && !QFileInfo::exists(pathOf(fileName) + kNewSuffix)) {
            made.append(row.value(QStringLiteral("PendingID")));
        }
    }
    if (!made.isEmpty()) {
        // For three records, ",?,?,?" loses its leading comma and becomes "?,?,?".
        m_db.execute(QStringLiteral("DELETE FROM PendingAttachmentFile WHERE PendingID IN (%1)")
                         .arg(QStringLiteral(",?").repeated(made.size()).mid(1)),
                     made);
    }
}

QStringList AttachmentCommit::commit(const std::function<void()>& rows, Clearing clearing)
{
    if (!m_staged.isEmpty()) {
        // The ".new" names (a rename is a change of the folder, not of the file) reach the disk
        // before the transaction that names them: otherwise a power cut could leave a committed
        // record whose ".new" is gone, which the next open takes for a change already made.
        syncDirectory(m_directory);
    }
    KAVIRA_KILL_POINT(m_operation, "files-staged");
    QList<qint64> ids;
    m_db.transaction([&] {
        clearMadeReplacements();
        rows();
        // Read only after rows() has returned, since rows() may plan further changes. Starting
        // from an empty list keeps ids parallel to m_changes, so that ids.at(i) below is the
        // record of change i.
        ids.clear();
        for (const Change& change : std::as_const(m_changes)) {
            ids.append(m_db.insert(
                QStringLiteral("INSERT INTO PendingAttachmentFile (FileName, Action) VALUES (?, ?)"),
                {change.fileName, static_cast<int>(change.action)}));
        }
    });
    // Reached only when the transaction went through; if it throws, the flag stays false and the
    // destructor removes the staged files.
    m_committed = true;
    if (m_changes.isEmpty()) {
        return {};
    }
    KAVIRA_KILL_POINT(m_operation, "rows-committed");

    QStringList failures;
    QVariantList done;
    for (qsizetype i = 0; i < m_changes.size(); ++i) {
        const Change& change = m_changes.at(i);
        // One failure does not stop the others. The failed change's id is kept out of done, so its
        // record survives the clearing below.
        if (const std::optional<QString> failure =
                makeChange(m_directory, change.fileName, static_cast<int>(change.action))) {
            failures.append(*failure);
            logNote(QStringLiteral("%1: %2; made at the next change of the file or the next sign-in")
                        .arg(QLatin1String(m_operation), *failure));
        } else {
            done.append(ids.at(i));
        }
        KAVIRA_KILL_POINT(m_operation, "file-done", static_cast<int>(i + 1));
    }
    syncDirectory(m_directory);
    // clearMadeReplacements() looks at Replace records only, so a Remove record could not wait for
    // the next commit. A single Remove in the list therefore has every finished record cleared
    // now.
    const bool onlyReplaced = std::all_of(m_changes.cbegin(), m_changes.cend(), [](const Change& change) {
        return change.action == Action::Replace;
    });
    if (clearing == Clearing::WithNextCommit && onlyReplaced) {
        done.clear(); // the next commit's transaction, or the next open, clears them
    }
    if (!done.isEmpty()) {
        // One id gives "?", three give "?,?,?"; the check above keeps repeated() from getting a
        // negative count.
        QString placeholders = QStringLiteral("?");
        placeholders += QStringLiteral(",?").repeated(done.size() - 1);
        try {
            m_db.execute(
                QStringLiteral("DELETE FROM PendingAttachmentFile WHERE PendingID IN (%1)").arg(placeholders),
                done);
        } catch (const StoreError& error) {
            // The files are as the rows say; the records only make the next open repeat done work.
            logNote(
                QStringLiteral("pending file records not cleared: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    KAVIRA_KILL_POINT(m_operation, "records-cleared");
    return failures;
}

AttachmentCommit::Recovery AttachmentCommit::recover(SqlConnection& db, const QString& userDirectory)
{
    Recovery recovery;
    if (userDirectory.isEmpty()) {
        return recovery; // no folder could be named: the records wait for the next open
    }
    // The ".new" names of failed changes. The clean-up below must spare them, or the record that
    // was kept would find no ".new" at the next open and pass for done.
    QSet<QString> stillNamed;
    const QList<SqlRow> rows = db.query(
        QStringLiteral("SELECT PendingID, FileName, Action FROM PendingAttachmentFile ORDER BY PendingID"));
    for (const SqlRow& row : rows) {
        const QVariant id = row.value(QStringLiteral("PendingID"));
        const QString fileName = row.value(QStringLiteral("FileName")).toString();
        const int action = row.value(QStringLiteral("Action")).toInt();
        if (!isAttachmentFileName(fileName) ||
            (action != static_cast<int>(Action::Replace) && action != static_cast<int>(Action::Remove))) {
            recovery.notes.append(
                QStringLiteral("ignored a pending change %1 of \"%2\": not an attachment file")
                    .arg(action)
                    .arg(fileName.left(200)));
            // Dropped here so that the same record is not reported again at every open.
            db.execute(QStringLiteral("DELETE FROM PendingAttachmentFile WHERE PendingID = ?"), {id});
            continue;
        }
        if (const std::optional<QString> failure = makeChange(userDirectory, fileName, action)) {
            recovery.notes.append(*failure);
            stillNamed.insert(fileName + kNewSuffix);
            continue;
        }
        // Each change is synced and its record cleared before the next one starts, so a stop
        // partway repeats only the change in hand.
        syncDirectory(userDirectory);
        db.execute(QStringLiteral("DELETE FROM PendingAttachmentFile WHERE PendingID = ?"), {id});
        ++recovery.finished;
        KAVIRA_KILL_POINT("open", "recovery-file-done", recovery.finished);
    }
    const QDir folder(userDirectory);
    for (const QString& name :
         folder.entryList({QLatin1Char('*') + kNewSuffix, QLatin1Char('*') + kPartSuffix,
                           QLatin1Char('*') + kArrivingSuffix},
                          QDir::Files | QDir::Hidden)) {
        // ".part.download" does not end in ".part", so the three endings exclude one another. A
        // 54-character "<UUID>_i.l.part.download" loses 14 and leaves the 40 that the name check
        // wants.
        const qsizetype suffix = name.endsWith(kNewSuffix)        ? kNewSuffix.size()
                                 : name.endsWith(kArrivingSuffix) ? kArrivingSuffix.size()
                                                                  : kPartSuffix.size();
        const QStringView base = QStringView(name).chopped(suffix);
        if (!isAttachmentFileName(base) || stillNamed.contains(name)) {
            continue;
        }
        if (QFile::remove(folder.filePath(name))) {
            ++recovery.strays;
        } else {
            recovery.notes.append(
                QStringLiteral("cannot delete the unfinished %1").arg(folder.filePath(name)));
        }
    }
    for (const QString& note : std::as_const(recovery.notes)) {
        logNote(note);
    }
    KAVIRA_KILL_POINT("open", "vault-recovered");
    return recovery;
}

} // namespace kavira
