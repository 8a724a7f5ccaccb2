#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

namespace kavira {

class SqlConnection;

// Attachment files that change together with one vault transaction: whenever the process stops,
// the next start finds an entry's row and its files both as they were or both as they became.
//
// New content goes to "<file>.new" beside the attachment first (its bytes and its name on disk
// before the transaction begins). The transaction that changes the rows also records, in the table
// PendingAttachmentFile, every file to put in place and every file to delete. After the commit the files are
// renamed or deleted and the records cleared. When the vault opens, recover() finishes what records a stop
// left and deletes every "<file>.new", "<file>.part" or "<file>.part.download" (a download stopped
// while it arrived) that no record names: its transaction never committed, so the old state stands.
//
// Runs on the SQL worker, inside one job (VaultHandle::run): jobs run one after another, so no other
// change of the vault or of its attachment files comes in between. Files are named only by
// attachment file names (<UUID>_i.l, _a.l, _p.l); anything else throws AttachmentError.
class AttachmentCommit
{
public:
    // What the next open did (for the log and for tests).
    struct Recovery
    {
        int finished = 0;  // recorded changes made now
        int strays = 0;    // temporary files of changes never committed, deleted
        QStringList notes; // records ignored, changes that failed (kept for the next open)
    };

    // The table's statement (schema version 2 of the vault).
    static const QString kCreateTable;

    // operation names the work in log lines and kill points ("edit-item", "commit-downloads").
    AttachmentCommit(SqlConnection& db, QString userDirectory, const char* operation);
    // Deletes the ".new" files of a commit that did not happen.
    ~AttachmentCommit();
    AttachmentCommit(const AttachmentCommit&) = delete;
    AttachmentCommit& operator=(const AttachmentCommit&) = delete;

    // "<fileName>.new" gets the bytes now; they replace fileName once the commit succeeds.
    void replace(const QString& fileName, const QByteArray& bytes);
    // A finished download: partPath becomes "<fileName>.new" now and replaces fileName once the
    // commit succeeds. False (nothing changes) when there is no file at partPath. The caller has
    // flushed its bytes to disk already (the synchronisation does, once for a whole batch).
    bool replaceWithDownload(const QString& fileName, const QString& partPath);
    // fileName goes once the commit succeeds; nothing happens when there is no such file.
    void remove(const QString& fileName);

    // When the records of the changes made go. Now: in a transaction of their own, right after the
    // files. WithNextCommit: in the transaction of the next commit of this vault (or at the next
    // open), which spares a commit that only replaces files (a batch of downloads) one transaction
    // and its flushes: a replacement already made is made again as nothing (its ".new" is gone).
    // A commit that removes a file always clears now.
    enum class Clearing
    {
        Now,
        WithNextCommit,
    };

    // Runs rows() and records the file changes in one transaction (rows may call the three above),
    // then renames and deletes the files, in the order asked, and clears the records. Throws when
    // the transaction fails: then neither rows nor files changed. A file change that fails after
    // the commit stays recorded, is logged, and is made by the next change of that file or the
    // next open; its text is in the result. Each transaction also clears the records of earlier
    // replacements already made.
    QStringList commit(const std::function<void()>& rows, Clearing clearing = Clearing::Now);

    // At every open: finishes the recorded changes, in the order recorded, and deletes the stray
    // temporary files. A record naming something other than an attachment file is ignored,
    // logged and dropped: a damaged vault must not make the program rename or delete other files.
    static Recovery recover(SqlConnection& db, const QString& userDirectory);

    // <UUID> + "_i.l", "_a.l" or "_p.l".
    static bool isAttachmentFileName(QStringView name);

private:
    enum class Action
    {
        Replace = 1, // "<file>.new" takes the place of the file
        Remove = 2,
    };
    struct Change
    {
        QString fileName;
        Action action;
    };

    // Makes earlier recorded changes of fileName before a new one starts; throws when one fails,
    // so that its ".new" is never overwritten.
    void finishEarlierChanges(const QString& fileName);
    // Deletes the records of replacements whose ".new" is gone (made by an earlier commit that left
    // its records for this one).
    void clearMadeReplacements();
    void plan(const QString& fileName, Action action);
    QString pathOf(const QString& fileName) const;

    SqlConnection& m_db;
    QString m_directory;
    const char* m_operation;
    QList<Change> m_changes;
    QStringList m_staged; // ".new" files written or renamed by this commit
    bool m_committed = false;
};

} // namespace kavira
