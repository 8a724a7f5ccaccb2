// The three temporary files of plain attachment bytes: their private folder, and the operations the
// recorder, the player and the editors use.
#include "VaultFixture.h"
#include "attachments/AttachmentError.h"
#include "attachments/AttachmentStore.h"
#include "attachments/TemporaryFolder.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace kavira;
using namespace kavira::test;

namespace {

const QString kGuid = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker for a file that cannot be opened keeps it apart from an empty file, which the
// recording test needs: an empty recording file must exist.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Uses lstat, so a link is judged itself and not what it points to. The mask 07777 drops the file
// type and keeps the permission, setuid, setgid and sticky bits. Nothing at the path gives 0,
// which cannot pass for the expected 0700.
unsigned modeOf(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(path.toLocal8Bit().constData(), &info) != 0) {
        return 0;
    }
    return info.st_mode & 07777;
}

} // namespace

// A temporary folder of the test's own, so nothing here meets another program's files.
class TemporaryFilesTest : public VaultFixture
{
protected:
    void SetUp() override
    {
        VaultFixture::SetUp();
        // Kept so that TearDown can put it back; the variable belongs to the whole process, not to
        // this test.
        m_oldTmp = qgetenv("TMPDIR");
        ASSERT_TRUE(m_tmp.isValid());
        // Must be set before the test first asks TemporaryFolder for a path, or the folder would
        // be made in the real temporary directory.
        qputenv("TMPDIR", m_tmp.path().toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("TMPDIR", m_oldTmp);
        // This flag is shared application state. The discarding test sets it and also expects it
        // to start out false, so it must not carry over from one test to another.
        AppState::instance().audioChanged = false;
        VaultFixture::TearDown();
    }
    // Built apart from the code under test: for user id 1000 it is the test's folder followed by
    // "/kavira-1000".
    QString expectedFolder() const { return m_tmp.path() + QStringLiteral("/kavira-%1").arg(::getuid()); }

private:
    QTemporaryDir m_tmp;
    QByteArray m_oldTmp;
};

TEST_F(TemporaryFilesTest, FolderIsPrivateAndNamedAfterTheUser)
{
    // Asking for the path also creates the folder, which is why its mode can be checked on the
    // next line.
    EXPECT_EQ(TemporaryFolder::path(), expectedFolder());
    EXPECT_EQ(modeOf(expectedFolder()), 0700u);
    EXPECT_EQ(TemporaryFolder::picturePath(), expectedFolder() + "/temp.png");
    EXPECT_EQ(TemporaryFolder::recordingPath(), expectedFolder() + "/temp.m4a");
    EXPECT_EQ(TemporaryFolder::newRecordingPath(), expectedFolder() + "/new.m4a");

    // Opened up by someone: closed again.
    ::chmod(expectedFolder().toLocal8Bit().constData(), 0777);
    // Called for its effect only: each request for the path checks the mode again, so 0777 is back
    // at 0700.
    TemporaryFolder::path();
    EXPECT_EQ(modeOf(expectedFolder()), 0700u);
}

TEST_F(TemporaryFilesTest, APlantedLinkOrFileIsRefused)
{
    QTemporaryDir elsewhere;
    // The link leads to a real, usable folder, so only a check for the link itself can refuse it.
    // It has to be made before the folder is first asked for, while the name is still free.
    ASSERT_TRUE(QFile::link(elsewhere.path(), expectedFolder()));
    EXPECT_THROW(TemporaryFolder::path(), AttachmentError);
    EXPECT_THROW(run(AttachmentStore::prepareRecordingFile()), AttachmentError);
    // Removes the link and not the folder behind it, which frees the name for the plain file.
    QFile::remove(expectedFolder());
    writeFile(expectedFolder(), "not a folder");
    EXPECT_THROW(TemporaryFolder::path(), AttachmentError);
}

TEST_F(TemporaryFilesTest, RecordingFileIsPreparedEmptyAndFilledWithTheVoiceNote)
{
    // Old contents, so that the empty file below is the work of prepareRecordingFile and not just
    // a new file.
    writeFile(TemporaryFolder::recordingPath(), "previous");
    EXPECT_EQ(run(AttachmentStore::prepareRecordingFile()), TemporaryFolder::recordingPath());
    EXPECT_EQ(readFile(TemporaryFolder::recordingPath()), "");

    // No voice note is stored for this GUID yet: the export says so with false and leaves the
    // prepared file empty.
    EXPECT_FALSE(run(AttachmentStore::exportVoiceNote(kGuid)));
    EXPECT_EQ(readFile(TemporaryFolder::recordingPath()), "");

    // The length is given because the data starts with a zero byte, where a plain C string would
    // end: 4 bytes and 25 characters make 29. The literal is split since the "f" of "ftyp" is a
    // hex digit and would be read as part of \x18.
    const QByteArray voice("\x00\x00\x00\x18"
                           "ftypM4A plain audio bytes",
                           29);
    run(AttachmentStore::storeAttachment(kGuid, AttachmentKind::VoiceNote, voice));
    EXPECT_TRUE(run(AttachmentStore::exportVoiceNote(kGuid)));
    EXPECT_EQ(readFile(TemporaryFolder::recordingPath()), voice);
}

TEST_F(TemporaryFilesTest, DiscardingANewRecordingMarksTheVoiceNoteChangedOnlyWhenThereWasOne)
{
    // Nothing has been recorded, so this is no error and the flag must stay false.
    run(AttachmentStore::discardNewRecording());
    EXPECT_FALSE(AppState::instance().audioChanged);
    writeFile(TemporaryFolder::newRecordingPath(), "take");
    run(AttachmentStore::discardNewRecording());
    EXPECT_TRUE(AppState::instance().audioChanged);
    EXPECT_FALSE(QFile::exists(TemporaryFolder::newRecordingPath()));
}

TEST_F(TemporaryFilesTest, DeletingAndEmpting)
{
    writeFile(TemporaryFolder::picturePath(), "png");
    writeFile(TemporaryFolder::recordingPath(), "m4a");
    writeFile(TemporaryFolder::newRecordingPath(), "take");
    run(AttachmentStore::deleteTemporaryFiles());
    EXPECT_FALSE(QFile::exists(TemporaryFolder::picturePath()));
    EXPECT_FALSE(QFile::exists(TemporaryFolder::recordingPath()));
    EXPECT_TRUE(QFile::exists(TemporaryFolder::newRecordingPath())); // the recorder's own
    run(AttachmentStore::deleteTemporaryFiles());                    // nothing there: no error

    // The take from above is still there, so empty() has both a picture and the recorder's own
    // file to clear.
    writeFile(TemporaryFolder::picturePath(), "png");
    TemporaryFolder::empty();
    // Hidden entries count as well, so a leftover with a dot name would fail this.
    EXPECT_TRUE(
        QDir(TemporaryFolder::path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(TemporaryFilesTest, LockAndLogOutEmptyTheFolder)
{
    TemporaryFolder::watchSession();
    TemporaryFolder::watchSession(); // once is enough; twice changes nothing
    writeFile(TemporaryFolder::picturePath(), "png");
    EventBus::instance().publish(Locked{});
    // Waits on the event loop, so the test does not depend on the folder being emptied inside
    // publish().
    EXPECT_TRUE(processEventsUntil([] { return !QFile::exists(TemporaryFolder::picturePath()); }));
    // A new file after the lock shows that the logout empties the folder by itself. It is the
    // recorder's file, the one deleteTemporaryFiles leaves alone.
    writeFile(TemporaryFolder::newRecordingPath(), "take");
    EventBus::instance().publish(LoggedOut{});
    EXPECT_TRUE(processEventsUntil([] { return !QFile::exists(TemporaryFolder::newRecordingPath()); }));
}
