/*
 * Checks that attachment bytes are kept as encrypted files in the signed-in user's directory, one
 * file per GUID and kind. Calls go through AttachmentStore: the GUID is checked, a path is built
 * from it, then bytes are encrypted with the session's password and written, or read and
 * decrypted. The expected ciphertext comes from a separate openssl process, so a mistake in the
 * program's cipher cannot cancel itself out. The tests depend on the session the fixture sets up,
 * and the last one ends it on purpose.
 */
#include "VaultFixture.h"
#include "attachments/AttachmentError.h"
#include "attachments/AttachmentStore.h"
#include "protect/CipherError.h"
#include "session/NotSignedIn.h"
#include "session/SignedInUser.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace kavira;
using namespace kavira::test;

namespace {

const QString kGuid = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

// A file that cannot be opened gives an empty array, the same as an empty file, so compare the
// result with non-empty bytes.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The same encryption done by the openssl command line: key and IV are the halves of SHA-384 of
// the password.
QByteArray opensslEncrypt(const QByteArray& plain, const QString& password)
{
    QProcess digest;
    digest.start(QStringLiteral("openssl"),
                 {QStringLiteral("dgst"), QStringLiteral("-sha384"), QStringLiteral("-r")});
    digest.write(password.toUtf8());
    // Signals end of input; without it openssl would keep waiting for more and waitForFinished()
    // would run into its timeout.
    digest.closeWriteChannel();
    digest.waitForFinished();
    // With -r the digest comes first and the file name after it. SHA-384 is 48 bytes, so the first
    // 96 characters are the whole digest.
    const QByteArray hex = digest.readAllStandardOutput().left(96);
    QProcess enc;
    // Hex digits 0 to 63 are the 32-byte key and 64 to 95 the 16-byte IV. The enc command adds
    // PKCS#7 padding by default.
    enc.start(QStringLiteral("openssl"), {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"),
                                          QStringLiteral("-K"), QString::fromLatin1(hex.left(64)),
                                          QStringLiteral("-iv"), QString::fromLatin1(hex.mid(64, 32))});
    enc.write(plain);
    enc.closeWriteChannel();
    enc.waitForFinished();
    return enc.readAllStandardOutput();
}

} // namespace

class VaultAttachmentsTest : public VaultFixture
{
};

TEST_F(VaultAttachmentsTest, PathsLieInTheUserDirectoryByKind)
{
    const QString directory = SignedInUser::directory();
    // The kinds differ only in the letter before the extension, so one GUID can own three files
    // side by side.
    EXPECT_EQ(AttachmentStore::attachmentPath(kGuid, AttachmentKind::Picture),
              directory + "/" + kGuid + "_i.l");
    EXPECT_EQ(AttachmentStore::attachmentPath(kGuid, AttachmentKind::VoiceNote),
              directory + "/" + kGuid + "_a.l");
    EXPECT_EQ(AttachmentStore::attachmentPath(kGuid, AttachmentKind::Photo),
              directory + "/" + kGuid + "_p.l");
}

TEST_F(VaultAttachmentsTest, OnlyAUuidMayNameAFile)
{
    // Apart from the empty text and the plain path, each entry spoils a valid GUID in one way:
    // braces, a path after it, 35 characters, 37 characters, an X for a hyphen, and a G that is no
    // hex digit.
    const char* bad[] = {"",
                         "../../../etc/passwd",
                         "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}",
                         "3F2504E0-4F89-41D3-9A0C-0305E82C3301/..",
                         "3F2504E0-4F89-41D3-9A0C-0305E82C330",
                         "3F2504E0-4F89-41D3-9A0C-0305E82C33011",
                         "3F2504E0X4F89-41D3-9A0C-0305E82C3301",
                         "GF2504E0-4F89-41D3-9A0C-0305E82C3301"};
    for (const char* guid : bad) {
        EXPECT_THROW(AttachmentStore::attachmentPath(QString::fromLatin1(guid), AttachmentKind::Picture),
                     AttachmentError)
            << guid;
        expectThrows<AttachmentError>(AttachmentStore::storeAttachment(
            QString::fromLatin1(guid), AttachmentKind::Picture, QByteArray("x")));
    }
    // Lower-case hex digits are accepted too.
    EXPECT_NO_THROW(AttachmentStore::checkGuid(kGuid.toLower()));
}

TEST_F(VaultAttachmentsTest, StoredFileIsTheCipherOfTheBytesAndReadsBack)
{
    // 8 + 1000 = 1008 bytes is exactly 63 AES blocks, so the padding adds a whole block and the
    // file has 1024 bytes.
    const QByteArray plain = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(1000, '\x42');
    run(AttachmentStore::storeAttachment(kGuid, AttachmentKind::Picture, plain));
    const QString path = AttachmentStore::attachmentPath(kGuid, AttachmentKind::Picture);
    const QByteArray stored = fileBytes(path);
    EXPECT_EQ(stored, opensslEncrypt(plain, kPassword));
    EXPECT_EQ(run(AttachmentStore::readAttachment(kGuid, AttachmentKind::Picture)), plain);

    // Same bytes again: byte-identical file. Shorter bytes: the whole content is replaced.
    run(AttachmentStore::storeAttachment(kGuid, AttachmentKind::Picture, plain));
    // Holds because key and IV both come from the password alone; a random IV would change the
    // file on each store.
    EXPECT_EQ(fileBytes(path), stored);
    run(AttachmentStore::storeAttachment(kGuid, AttachmentKind::Picture, QByteArray("tiny")));
    // 4 bytes plus 12 of padding make one block; anything left of the earlier 1024 bytes would
    // show in the size.
    EXPECT_EQ(QFileInfo(path).size(), 16);
    EXPECT_EQ(run(AttachmentStore::readAttachment(kGuid, AttachmentKind::Picture)), QByteArray("tiny"));
}

TEST_F(VaultAttachmentsTest, MissingFilesAreNoError)
{
    EXPECT_FALSE(run(AttachmentStore::readAttachment(kGuid, AttachmentKind::VoiceNote)).has_value());
    run(AttachmentStore::storeAttachment(kGuid, AttachmentKind::VoiceNote, std::nullopt));
    run(AttachmentStore::deleteAttachment(kGuid, AttachmentKind::Photo));
    EXPECT_FALSE(QFileInfo::exists(AttachmentStore::attachmentPath(kGuid, AttachmentKind::VoiceNote)));

    run(AttachmentStore::storeAttachment(kGuid, AttachmentKind::VoiceNote, QByteArray("voice")));
    run(AttachmentStore::storeAttachment(kGuid, AttachmentKind::VoiceNote, std::nullopt)); // removes it
    EXPECT_FALSE(QFileInfo::exists(AttachmentStore::attachmentPath(kGuid, AttachmentKind::VoiceNote)));
}

TEST_F(VaultAttachmentsTest, FileOfAnotherPasswordFailsWithTheCipherError)
{
    // A file whose padding check fails under the signed-in password (checked directly first).
    const QByteArray foreign = FieldCipher::encryptBytes("someone else's picture", QStringLiteral("other"));
    // A wrong key can by chance leave padding that looks valid, so this confirms that these
    // particular bytes do fail.
    ASSERT_THROW(FieldCipher::decryptBytes(foreign, kPassword), CipherError);
    QFile file(AttachmentStore::attachmentPath(kGuid, AttachmentKind::Picture));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(foreign);
    // Flushes the buffered bytes to disk before the store reads the file.
    file.close();
    expectThrows<CipherError>(AttachmentStore::readAttachment(kGuid, AttachmentKind::Picture));
    // The file stays in place, so the different error below comes from the missing session alone.
    AppState::instance().reset();
    expectThrows<NotSignedIn>(AttachmentStore::readAttachment(kGuid, AttachmentKind::Picture));
}
