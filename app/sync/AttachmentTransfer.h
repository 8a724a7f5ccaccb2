#pragma once

#include "sync/FileTransfer.h"
#include "sync/SyncSession.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace kavira {

// Moves the attachment files a pass planned exactly as they lie on disk (already encrypted):
// uploads one at a time, downloads several at once (transfersInFlight()), and publishes a
// BusyNotice "i/n" after every file, whether it moved or not. A failed
// or refused transfer is noted in the session (the pass then ends with its text) and the next file
// is tried; the next pass tries the failed one again because its stamps still differ.
class AttachmentTransfer
{
public:
    // Each file goes to "v2/api/apps/dataFileUpload" with the entry's current stamp of that
    // attachment. Skipped: a file whose entry no longer has that attachment, or whose entry is held
    // back (session.heldBack); a file that cannot be read is skipped with a "sync error" log line.
    static QCoro::Task<void> uploadFiles(QList<FileTransfer> files, SyncSession& session);

    // Each file comes from "upload/<userGuid>/<file>" (the id percent-encoded; an id that cannot be
    // one path segment downloads nothing and says so in the log) into a part file beside it, with
    // transfersInFlight() downloads at once. A part file that does not decrypt with the vault's key
    // (not an attachment of this vault: an HTML page, random bytes, a body cut short) is deleted and
    // noted as a failure. Good ones are put in place in batches (SyncStore::commitDownloads, an
    // entry's files always in the same batch): the batch's bytes are flushed to disk first, then each
    // replaces its attachment only when the entry still shows what the pass planned; the row gets
    // the server's stamp and flag 1. An interrupted, failed or refused download, or a batch that
    // could not be flushed, leaves the old file and the row as they were, and the entry unsettled,
    // so the next pass tries it again.
    static QCoro::Task<void> downloadFiles(QList<FileTransfer> files, std::optional<QString> userGuid,
                                           SyncSession& session);

    // The progress text: the localised key with "{0}" replaced by "i/n".
    static QString progressText(const char* key, qsizetype i, qsizetype n);

    // How many downloads are in flight at once (at least 1).
    static constexpr int kDefaultTransfersInFlight = 4;
    static void setTransfersInFlight(int count) { s_transfersInFlight = count; }
    static int transfersInFlight() { return s_transfersInFlight; }

private:
    static int s_transfersInFlight;
};

} // namespace kavira
