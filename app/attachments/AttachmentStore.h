#pragma once

#include "attachments/AttachmentKind.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kavira {

// The encrypted attachment files of the signed-in user's entries: <UserDirectory>/<GUID> + "_i.l"
// (picture), "_a.l" (voice note), "_p.l" (photo). Content is FieldCipher::encryptBytes of the plain
// bytes with the master password: raw ciphertext, no header. File work and the cipher run off the
// UI thread; the coroutines resume on the caller's thread.
//
// A GUID becomes part of a path only when it is a UUID (8-4-4-4-12 hexadecimal digits); anything
// else throws AttachmentError before a file is touched. Without a signed-in user the operations
// throw NotSignedIn.
class AttachmentStore
{
public:
    // UserDirectory + "/" + GUID + suffix of the kind.
    static QString attachmentPath(const QString& guid, AttachmentKind kind);
    // Throws AttachmentError unless guid is a UUID in the 36-character form.
    static void checkGuid(const QString& guid);

    // The decrypted bytes, or nothing when there is no file. Throws CipherError for a file that
    // does not decrypt (wrong master password, damaged file), AttachmentError when unreadable.
    static QCoro::Task<std::optional<QByteArray>> readAttachment(QString guid, AttachmentKind kind);
    // Bytes: the file's whole content becomes their ciphertext (written to a temporary file and
    // renamed over the old one, so a failed write keeps the previous file). Nothing: the file is
    // deleted when it exists.
    static QCoro::Task<void> storeAttachment(QString guid, AttachmentKind kind,
                                             std::optional<QByteArray> bytes);
    // Deletes the file when it exists.
    static QCoro::Task<void> deleteAttachment(QString guid, AttachmentKind kind);
};

} // namespace kavira
