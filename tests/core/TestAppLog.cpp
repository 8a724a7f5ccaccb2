/*
 * Tests the day-file log in temporary folders with a clock set by hand. Most tests build an AppLog
 * from a function that names the folder and a FakeClock, set the time, log, and then call
 * waitForPending() before reading the file, since the lines may not be written when log() returns.
 * Times are built from local dates because the file names and time stamps are local too. The last
 * two tests move the clock around the age limit for pruning.
 */
#include "shell/AppLog.h"
#include "shell/AppPaths.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace kavira;

namespace {

// Microseconds since the epoch of a local date and time, plus extra microseconds.
qint64 localMicros(int y, int mo, int d, int h, int mi, int s, int ms = 0, int extraMicros = 0)
{
    // QDateTime resolves milliseconds only, so microseconds are added separately: 999 ms with 7
    // extra gives the fraction .999007.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime).toMSecsSinceEpoch() * 1000 +
           extraMicros;
}

// A missing file reads as empty, so a test that needs to tell the two apart has to check for
// existence itself.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening with WriteOnly empties an existing file. A failed ASSERT ends only this helper, not the
// calling test.
void touch(const QString& path, const QByteArray& content = "x\n")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// A clock the test moves by hand.
struct FakeClock
{
    // Shared with every clock made from it, so moving it here changes what a running AppLog sees.
    // Atomic, because the log may ask for the time on other threads.
    std::shared_ptr<std::atomic<qint64>> now = std::make_shared<std::atomic<qint64>>(0);
    AppLog::Clock clock() const
    {
        // Captures a copy of the pointer and not this, so the clock stays valid even if it
        // outlives the FakeClock.
        return [now = now] { return now->load(); };
    }
};

} // namespace

TEST(AppLogTest, FormatsFileNamesAndLines)
{
    // Month and day are padded to two digits, so the names sort by date.
    EXPECT_EQ(AppLog::fileNameFor(QDate(2024, 3, 7)), "2024-03-07.txt");
    EXPECT_EQ(AppLog::fileNameFor(QDate(2025, 12, 31)), "2025-12-31.txt");

    struct Case
    {
        qint64 micros;
        QString tag;
        QString message;
        QString line;
    };
    // In the last case "\n" and "\r\n" each become a single space, so the message stays on one
    // line and only the closing line break remains. An empty message still keeps the space after
    // the tag.
    const Case cases[] = {
        {localMicros(2024, 3, 7, 9, 5, 3, 45), "Login", "wrong password",
         "2024-03-07 09:05:03.045 - [Login] wrong password\n"},
        // Microseconds only when they are not zero.
        {localMicros(2024, 3, 7, 23, 59, 59, 999, 7), "sync error", "timeout",
         "2024-03-07 23:59:59.999007 - [sync error] timeout\n"},
        {localMicros(2024, 11, 20, 0, 0, 0, 0, 120), "Http Error",
         QString::fromUtf8("サーバーに接続できません"),
         QString::fromUtf8("2024-11-20 00:00:00.000120 - [Http Error] サーバーに接続できません\n")},
        {localMicros(2024, 1, 2, 13, 4, 5), "Create User", "", "2024-01-02 13:04:05.000 - [Create User] \n"},
        // A message from outside cannot forge further lines.
        {localMicros(2024, 1, 2, 13, 4, 5, 6), "Active",
         "bad code\n2024-01-01 00:00:00.000 - [Login] x\r\nmore",
         "2024-01-02 13:04:05.006 - [Active] bad code 2024-01-01 00:00:00.000 - [Login] x more\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppLog::formatLine(c.micros, c.tag, c.message), c.line);
    }
}

TEST(AppLogTest, AppendsWholeLinesInOrderToTheDayFile)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // None of these folders exists yet; the first real line has to create the whole path.
    const QString folder = root.filePath("Documents/deeper/log");
    FakeClock clock;
    AppLog log([folder] { return folder; }, clock.clock());

    clock.now->store(localMicros(2024, 3, 7, 23, 59, 59, 998));
    log.log("Login", std::nullopt); // nothing: no folder, no file
    log.waitForPending();
    EXPECT_FALSE(QDir(folder).exists());

    log.log("Login", QString("first"));
    log.waitForPending();
    ASSERT_EQ(readAll(folder + "/2024-03-07.txt"), "2024-03-07 23:59:59.998 - [Login] first\n");

    // Existing content is kept; the day changes between two lines.
    clock.now->store(localMicros(2024, 3, 7, 23, 59, 59, 999, 1));
    log.log("Active", QString("second"));
    // The clock moves on without waiting for "second" to be written. That line must still carry
    // 23:59:59.999001 and land in the file of 7 March, so the time is taken when log() is called
    // and not when the line is written.
    clock.now->store(localMicros(2024, 3, 8, 0, 0, 0, 1));
    log.log("Audio Record", QString("mic no found"));
    log.log("Audio Record", std::nullopt);
    log.waitForPending();
    EXPECT_EQ(readAll(folder + "/2024-03-07.txt"), "2024-03-07 23:59:59.998 - [Login] first\n"
                                                   "2024-03-07 23:59:59.999001 - [Active] second\n");
    EXPECT_EQ(readAll(folder + "/2024-03-08.txt"), "2024-03-08 00:00:00.001 - [Audio Record] mic no found\n");
}

TEST(AppLogTest, ConcurrentCallersGetWholeOrderedLines)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    FakeClock clock;
    clock.now->store(localMicros(2024, 6, 1, 12, 0, 0));
    AppLog log([dir = root.path()] { return dir; }, clock.clock());

    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    // Makes each line over 200 characters long, so that writes cutting into one another would show
    // up as broken lines.
    const QString padding(200, QLatin1Char('x'));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run; everything else outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                log.log(QString("t%1").arg(t), QString("%1 %2").arg(i).arg(padding));
            }
        });
    }
    // All threads must have finished calling log() before the wait, or lines could still be added
    // after it.
    for (auto& thread : threads) {
        thread.join();
    }
    log.waitForPending();

    const QList<QByteArray> lines = readAll(root.filePath("2024-06-01.txt")).split('\n');
    // 4 threads with 300 lines give 1200 lines, and split() adds one empty piece after the last
    // line break, hence 1201.
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    // Holds the number expected next from each thread. Lines of different threads may mix in any
    // order, but those of one thread must count up from 0 without gaps.
    std::vector<int> next(kThreads, 0);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        ASSERT_TRUE(line.startsWith("2024-06-01 12:00:00.000 - [t")) << line.toStdString();
        // The prefix checked above is 28 characters long, so position 28 holds the thread number.
        // Reading one character is enough only up to ten threads.
        const int t = line.mid(28, 1).toInt();
        ASSERT_EQ(
            line.toStdString(),
            QString("2024-06-01 12:00:00.000 - [t%1] %2 %3").arg(t).arg(next[t]).arg(padding).toStdString());
        ++next[t];
    }
}

TEST(AppLogTest, UnwritableFolderLosesTheLineQuietly)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    touch(root.filePath("plainfile"));
    // Its folder would lie beneath a plain file, so it cannot be created.
    AppLog blocked([dir = root.filePath("plainfile/log")] { return dir; });
    // Here the function that names the folder fails itself; neither log() nor pruneLogs() may pass
    // the exception on.
    AppLog unknown([]() -> QString { throw AppPaths::Unavailable("no Documents folder"); });

    EXPECT_NO_THROW(blocked.log("Login", QString("lost")));
    EXPECT_NO_THROW(unknown.log("Login", QString("lost")));
    blocked.waitForPending();
    unknown.waitForPending();
    EXPECT_EQ(test::await(unknown.pruneLogs()), 0);
    EXPECT_EQ(readAll(root.filePath("plainfile")), "x\n");
}

TEST(AppLogTest, DefaultLogGoesToDocumentsLog)
{
    const QString folder = AppPaths::documentsDirectory() + "/log";
    // The date is taken before and after logging, so a run across midnight finds the line in one
    // of the two files. On an ordinary run both names are equal and the same content is read
    // twice, which does not disturb contains().
    const QDate before = QDate::currentDate();
    AppLog::instance().log("Http Error", QString("default location"));
    AppLog::instance().waitForPending();
    const QDate after = QDate::currentDate();
    const QByteArray content = readAll(folder + "/" + AppLog::fileNameFor(before)) +
                               readAll(folder + "/" + AppLog::fileNameFor(after));
    EXPECT_TRUE(content.contains(" - [Http Error] default location\n")) << content.toStdString();
}

TEST(AppLogTest, PruneDeletesOnlyDayFilesOlderThanAWeek)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    FakeClock clock;
    clock.now->store(localMicros(2024, 6, 20, 10, 0, 0));
    AppLog log([path = root.path()] { return path; }, clock.clock());

    // Now is 20 June, 10:00. The midnight of 12 June is 8 days and 10 hours back, so that file is
    // the youngest to be deleted.
    const QStringList deleted{"2024-06-12.txt", "2024-05-01.txt", "2023-12-31.txt"};
    // Besides recent days, these are names that nearly fit: extra text, missing zeros, a date not
    // in the calendar, capitals in the extension and a second extension.
    const QStringList kept{"2024-06-13.txt",       // 7 days and 10 hours: 7 whole days
                           "2024-06-20.txt",       // today
                           "2030-01-01.txt",       // in the future
                           "2024-06-12-notes.txt", // more than a date
                           "notes.txt",
                           "2024-6-1.txt",
                           "2024-02-30.txt",
                           "2024-06-12.TXT",
                           "2024-06-12.txt.bak"};
    for (const QString& name : deleted + kept) {
        touch(dir.filePath(name));
    }
    ASSERT_TRUE(dir.mkdir("2024-01-01.txt")); // a folder is not a log file

    // The count covers deleted files only, 3 here; the folder with a fitting name is not included.
    EXPECT_EQ(test::await(log.pruneLogs()), deleted.size());
    for (const QString& name : deleted) {
        EXPECT_FALSE(dir.exists(name)) << name.toStdString();
    }
    for (const QString& name : kept) {
        EXPECT_TRUE(dir.exists(name)) << name.toStdString();
    }
    EXPECT_TRUE(dir.exists("2024-01-01.txt"));
}

TEST(AppLogTest, PruneCountsWholeDaysFromLocalMidnight)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    FakeClock clock;
    AppLog log([path = root.path()] { return path; }, clock.clock());
    touch(dir.filePath("2024-06-12.txt"));

    // One microsecond short of 8 days: stays.
    clock.now->store(localMicros(2024, 6, 20, 0, 0, 0) - 1);
    // The age is 7 days, 23:59:59.999999, which counts as 7 whole days; a file goes only at 8.
    EXPECT_EQ(test::await(log.pruneLogs()), 0);
    EXPECT_TRUE(dir.exists("2024-06-12.txt"));
    // Exactly 8 days after its midnight: deleted.
    clock.now->store(localMicros(2024, 6, 20, 0, 0, 0));
    EXPECT_EQ(test::await(log.pruneLogs()), 1);
    EXPECT_FALSE(dir.exists("2024-06-12.txt"));
    // A missing folder is nothing to prune.
    AppLog missing([path = root.filePath("nothing")] { return path; }, clock.clock());
    EXPECT_EQ(test::await(missing.pruneLogs()), 0);
}
