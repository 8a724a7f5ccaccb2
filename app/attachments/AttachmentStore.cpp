/*
 * Reads, writes and deletes the per-entry attachment files, and moves plain audio through the
 * temporary recording files. Each coroutine works out its paths, and the master password where it
 * needs one, on the calling thread, then hands copies to a pool thread that does the file work and
 * the cipher. Errors thrown there reach the caller through co_await. Entry paths are all built
 * through fileName(), so the GUID check comes before any file access.
 */
#include "attachments/AttachmentStore.h"

#include "attachments/AttachmentError.h"
#include "attachments/TemporaryFolder.h"
#include "protect/FieldCipher.h"
#include "session/AppState.h"
#include "session/OffThread.h"
#include "session/SignedInUser.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>

namespace kavira {

namespace {

// A missing file counts as success, so deleting twice is harmless; only a file that exists and
// cannot be removed throws.
void removeIfPresent(const QString& path)
{
    QFile file(path);
    if (file.exists() && !file.remove()) {
        throw AttachmentError("cannot delete " + path.toStdString() + ": " +
                              file.errorString().toStdString());
    }
}

} // namespace

bool AttachmentStore::isGuid(QStringView text)
{
    // The length check comes first because the loop indexes all 36 positions: 32 hexadecimal
    // digits and 4 hyphens.
    if (text.size() != 36) {
        return false;
    }
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        // The hyphens follow from the 8-4-4-4-12 groups: 8, then 8+1+4 = 13, then 18 and 23.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') {
                // Explicit ASCII ranges, not a Unicode digit test, which would also accept digits
                // of other scripts. Slashes and dots fail here too, so a GUID that passes cannot
                // lead out of the user's directory.
                return false;
            }
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'))) {
            return false;
        }
    }
    return true;
}

void AttachmentStore::checkGuid(const QString& guid)
{
    if (!isGuid(guid)) {
        // At most 64 characters of the rejected text go into the message, however long the input
        // was.
        throw AttachmentError("not an entry GUID: \"" + guid.left(64).toStdString() + "\"");
    }
}

QString AttachmentStore::fileName(const QString& guid, AttachmentKind kind)
{
    checkGuid(guid);
    return guid + attachmentFacts(kind).suffix;
}

QString AttachmentStore::attachmentPath(const QString& guid, AttachmentKind kind)
{
    return SignedInUser::directory() + QLatin1Char('/') + fileName(guid, kind);
}

// The GUID is taken by value because the coroutine may still be suspended when the caller's own
// string is gone. Path and password are likewise captured as copies, so the worker does not touch
// the session.
QCoro::Task<std::optional<QByteArray>> AttachmentStore::readAttachment(QString guid, AttachmentKind kind)
{
    const QString path = attachmentPath(guid, kind);
    const QString secret = SignedInUser::masterPassword();
    auto pending = runOffThread(QThreadPool::globalInstance(), [path, secret]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.exists()) {
            // An absent file gives nullopt, which callers can tell apart from an attachment whose
            // content is empty.
            return std::nullopt;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            throw AttachmentError("cannot read " + path.toStdString() + ": " +
                                  file.errorString().toStdString());
        }
        return FieldCipher::decryptBytes(file.readAll(), secret);
    });
    co_return co_await pending;
}

QCoro::Task<void> AttachmentStore::storeAttachment(QString guid, AttachmentKind kind,
                                                   std::optional<QByteArray> bytes)
{
    const QString path = attachmentPath(guid, kind);
    // Only a missing value deletes. An empty byte array is still a value and is encrypted and
    // written like any other.
    if (!bytes) {
        auto pending = runOffThread(QThreadPool::globalInstance(), [path] { removeIfPresent(path); });
        co_await pending;
        co_return;
    }
    const QString secret = SignedInUser::masterPassword();
    auto pending = runOffThread(QThreadPool::globalInstance(), [path, secret, plain = std::move(*bytes)] {
        const QByteArray cipher = FieldCipher::encryptBytes(plain, secret);
        QSaveFile file(path);
        // The chain stops at the first failing step. Until commit() succeeds the old file is
        // untouched, and a QSaveFile destroyed without a commit drops its temporary file.
        if (!file.open(QIODevice::WriteOnly) || file.write(cipher) != cipher.size() || !file.commit()) {
            throw AttachmentError("cannot write " + path.toStdString() + ": " +
                                  file.errorString().toStdString());
        }
    });
    co_await pending;
}

QCoro::Task<void> AttachmentStore::deleteAttachment(QString guid, AttachmentKind kind)
{
    const QString path = attachmentPath(guid, kind);
    auto pending = runOffThread(QThreadPool::globalInstance(), [path] { removeIfPresent(path); });
    co_await pending;
}

QCoro::Task<QList<AttachmentStore::FileContent>>
AttachmentStore::encryptAttachments(QString guid, std::optional<QByteArray> picture,
                                    std::optional<QByteArray> voiceNote)
{
    // The order is fixed: index 0 is the picture, index 1 the voice note. At this point the cipher
    // members still hold plain bytes; the worker below replaces them, so the list must not be
    // passed on before that.
    QList<FileContent> files{{fileName(guid, AttachmentKind::Picture), std::move(picture)},
                             {fileName(guid, AttachmentKind::VoiceNote), std::move(voiceNote)}};
    // With nothing to encrypt, the two names go back at once, without asking for the password or
    // using a pool thread.
    if (!files[0].cipher && !files[1].cipher) {
        co_return files;
    }
    const QString secret = SignedInUser::masterPassword();
    auto pending = runOffThread(QThreadPool::globalInstance(), [files = std::move(files), secret]() mutable {
        for (FileContent& file : files) {
            if (file.cipher) {
                file.cipher = FieldCipher::encryptBytes(*file.cipher, secret);
            }
        }
        return files;
    });
    co_return co_await pending;
}

QCoro::Task<QString> AttachmentStore::prepareRecordingFile()
{
    const QString path = TemporaryFolder::recordingPath();
    auto pending = runOffThread(QThreadPool::globalInstance(), [path] {
        removeIfPresent(path);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            throw AttachmentError("cannot create " + path.toStdString() + ": " +
                                  file.errorString().toStdString());
        }
        return path;
    });
    co_return co_await pending;
}

QCoro::Task<bool> AttachmentStore::exportVoiceNote(QString guid)
{
    // Preparing comes before reading, so audio of an earlier entry is already gone when this entry
    // has no voice note or its file does not decrypt.
    const QString path = co_await prepareRecordingFile();
    const std::optional<QByteArray> plain = co_await readAttachment(guid, AttachmentKind::VoiceNote);
    if (!plain) {
        co_return false;
    }
    auto pending = runOffThread(QThreadPool::globalInstance(), [path, bytes = *plain] {
        QFile file(path);
        // The flush makes a write error that is still buffered show up here, before the caller is
        // told that the file is complete.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
            !file.flush()) {
            throw AttachmentError("cannot write " + path.toStdString() + ": " +
                                  file.errorString().toStdString());
        }
    });
    co_await pending;
    co_return true;
}

// Copies and does not move: the new recording file stays where it is until discardNewRecording()
// or an emptying of the folder removes it.
QCoro::Task<bool> AttachmentStore::keepNewRecording()
{
    const QString source = TemporaryFolder::newRecordingPath();
    const QString target = TemporaryFolder::recordingPath();
    auto pending = runOffThread(QThreadPool::globalInstance(), [source, target] {
        QFile take(source);
        if (!take.exists()) {
            return false;
        }
        if (!take.open(QIODevice::ReadOnly)) {
            throw AttachmentError("cannot read " + source.toStdString() + ": " +
                                  take.errorString().toStdString());
        }
        const QByteArray bytes = take.readAll();
        QSaveFile copy(target);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit()) {
            throw AttachmentError("cannot write " + target.toStdString() + ": " +
                                  copy.errorString().toStdString());
        }
        return true;
    });
    co_return co_await pending;
}

QCoro::Task<void> AttachmentStore::discardNewRecording()
{
    const QString path = TemporaryFolder::newRecordingPath();
    auto pending = runOffThread(QThreadPool::globalInstance(), [path] {
        if (!QFile::exists(path)) {
            return false;
        }
        removeIfPresent(path);
        return true;
    });
    // The flag is set after the await, back on the caller's thread, and only when a file was
    // really deleted. If the deletion throws, it keeps its value.
    if (co_await pending) {
        AppState::instance().audioChanged = true;
    }
}

// Leaves the new recording file alone; discardNewRecording() deals with that one.
QCoro::Task<void> AttachmentStore::deleteTemporaryFiles()
{
    const QString recording = TemporaryFolder::recordingPath();
    const QString picture = TemporaryFolder::picturePath();
    auto pending = runOffThread(QThreadPool::globalInstance(), [recording, picture] {
        removeIfPresent(recording);
        removeIfPresent(picture);
    });
    co_await pending;
}

} // namespace kavira
