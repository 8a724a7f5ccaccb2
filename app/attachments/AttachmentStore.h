#pragma once

#include "attachments/AttachmentKind.h"

#include <QByteArray>
#include <QList>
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
    // Whether text is a UUID in the 8-4-4-4-12 hexadecimal form (either case). Cheap enough for
    // every GUID of a synchronisation pass.
    static bool isGuid(QStringView text);
    // The file name of an entry's attachment: GUID + "_i.l", "_a.l" or "_p.l".
    static QString fileName(const QString& guid, AttachmentKind kind);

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

    // What an entry's save writes: the picture's file, then the voice note's, each with the
    // ciphertext of its bytes, or with nothing when the file is to go. Encrypted off the UI thread;
    // the files change with the row, through AttachmentCommit.
    struct FileContent
    {
        QString fileName;
        std::optional<QByteArray> cipher;
    };
    static QCoro::Task<QList<FileContent>> encryptAttachments(QString guid, std::optional<QByteArray> picture,
                                                              std::optional<QByteArray> voiceNote);

    // The temporary files (TemporaryFolder): plain bytes for the recorder, the player and the
    // picture editor.
    //
    // Deletes the temporary recording file when it exists, creates it empty and gives its path.
    static QCoro::Task<QString> prepareRecordingFile();
    // prepareRecordingFile, then the entry's decrypted voice note written into it completely.
    // False, leaving the file empty, when the entry has no voice-note file.
    static QCoro::Task<bool> exportVoiceNote(QString guid);
    // When the new recording file exists, the temporary recording file becomes a copy of it
    // (written whole beside it, then renamed over it: a failed copy keeps the previous file). Gives
    // whether the new recording file existed.
    static QCoro::Task<bool> keepNewRecording();
    // When the new recording file exists: deletes it and sets AppState's audioChanged.
    static QCoro::Task<void> discardNewRecording();
    // Deletes the temporary recording and picture files when they exist.
    static QCoro::Task<void> deleteTemporaryFiles();
};

} // namespace kavira
