/*
 * Writes the support log as one text file per local day and removes old day files. log() formats
 * the line on the calling thread and hands it to m_writer, whose single thread opens the folder
 * and appends. pruneLogs() sends its work to the same thread, so the two never touch the folder at
 * the same time. The directory provider is called anew inside each job, and its exceptions are
 * caught there. Problems in a job go to qDebug, not back into the log.
 */
#include "shell/AppLog.h"

#include "shell/AppPaths.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

#include <chrono>
#include <exception>

namespace kavira {

namespace {

constexpr qint64 kMicrosPerMilli = 1000;
constexpr qint64 kMicrosPerDay = 24LL * 60 * 60 * 1000 * 1000;
constexpr qint64 kKeptDays = 7;

// Rounds down where C++ division rounds towards zero, so times before 1970 fall into the right
// millisecond: -1 / 1000 gives quotient 0 with a remainder, hence -1. The divisor must be
// positive.
qint64 floorDiv(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

QDateTime localTime(qint64 micros)
{
    return QDateTime::fromMSecsSinceEpoch(floorDiv(micros, kMicrosPerMilli), Qt::LocalTime);
}

QString singleLine(QString text)
{
    // The pair goes first; otherwise "\r\n" would become two spaces.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Runs on the writer thread. The provider may throw, and the catch keeps that from leaving the
// pool's job.
void appendLine(const AppLog::DirectoryProvider& directory, const QString& fileName, const QByteArray& line)
{
    try {
        const QString folder = directory();
        if (!QDir().mkpath(folder)) {
            qDebug().noquote() << "log: cannot create" << folder;
            return;
        }
        // Opened, written and closed per line, so the file is complete whenever the program stops.
        QFile file(QDir(folder).filePath(fileName));
        // A short write counts as a failure too, so a full disk is reported on the debug console.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size()) {
            qDebug().noquote() << "log: cannot write" << file.fileName() << file.errorString();
        }
    } catch (const std::exception& error) {
        qDebug() << "log: line lost:" << error.what();
    }
}

int pruneDirectory(const AppLog::DirectoryProvider& directory, qint64 nowMicros)
{
    static const QRegularExpression dayFile(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})\\.txt$"));
    int deleted = 0;
    try {
        const QDir folder(directory());
        const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names) {
            const QRegularExpressionMatch match = dayFile.match(name);
            if (!match.hasMatch()) {
                continue;
            }
            const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
            // The pattern checks digits only: "2024-02-30.txt" matches but is no date, and is
            // kept.
            if (!day.isValid()) {
                continue;
            }
            // At 10:00 on 2024-01-15 the file 2024-01-07.txt is 8 days and 10 hours old, giving 8,
            // and goes; 2024-01-08.txt gives 7 and stays.
            const qint64 midnight =
                QDateTime(day, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch() * kMicrosPerMilli;
            // Whole days with the remainder dropped (towards zero, so future dates count as 0).
            if ((nowMicros - midnight) / kMicrosPerDay > kKeptDays) {
                if (QFile::remove(folder.filePath(name))) {
                    ++deleted;
                } else {
                    qDebug().noquote() << "log: cannot delete" << folder.filePath(name);
                }
            }
        }
    } catch (const std::exception& error) {
        qDebug() << "log: pruning skipped:" << error.what();
    }
    return deleted;
}

} // namespace

AppLog& AppLog::instance()
{
    static AppLog log;
    return log;
}

AppLog::AppLog(DirectoryProvider directory, Clock clock)
    : m_directory(directory ? std::move(directory) : DirectoryProvider(&AppLog::defaultDirectory)),
      m_clock(clock ? std::move(clock) : Clock(&AppLog::systemMicroseconds))
{
    m_writer.setMaxThreadCount(1);
}

AppLog::~AppLog()
{
    m_writer.waitForDone();
}

void AppLog::log(const QString& tag, const std::optional<QString>& message)
{
    if (!message) {
        return;
    }
    // The time is taken here, in the caller's order, not when the writer gets to the line.
    const qint64 now = m_clock();
    // File name and stamp come from the same reading, so a line logged around midnight lands in
    // the file of its own date.
    const QString fileName = fileNameFor(localTime(now).date());
    const QByteArray line = formatLine(now, tag, *message).toUtf8();
    // The job holds its own copies of the provider, name and bytes and does not use this object's
    // members.
    m_writer.start([directory = m_directory, fileName, line] { appendLine(directory, fileName, line); });
}

QCoro::Task<int> AppLog::pruneLogs()
{
    // Read before the job is queued, so a backlog of lines does not change which files count as
    // old.
    const qint64 now = m_clock();
    // Built before the co_await: g++ 12 mishandles capturing temporaries inside a co_await expression.
    QFuture<int> pruned = QtConcurrent::run(&m_writer, pruneDirectory, m_directory, now);
    co_return co_await pruned;
}

void AppLog::waitForPending()
{
    m_writer.waitForDone();
}

QString AppLog::defaultDirectory()
{
    return AppPaths::documentsDirectory() + QStringLiteral("/log");
}

qint64 AppLog::systemMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString AppLog::fileNameFor(const QDate& day)
{
    // The year without leading zeros, month and day with two digits.
    return QStringLiteral("%1-%2-%3.txt")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString AppLog::formatLine(qint64 microsecondsSinceEpoch, const QString& tag, const QString& message)
{
    const QDateTime time = localTime(microsecondsSinceEpoch);
    const QDate date = time.date();
    const QTime clock = time.time();
    QString stamp = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", date.year(), date.month(),
                                      date.day(), clock.hour(), clock.minute(), clock.second(), clock.msec());
    // The part below a millisecond, 0 to 999 even before 1970: 1234567 leaves 567, and -1 gives -1
    // + 1000 = 999.
    const int micros = static_cast<int>(microsecondsSinceEpoch -
                                        floorDiv(microsecondsSinceEpoch, kMicrosPerMilli) * kMicrosPerMilli);
    if (micros != 0) {
        stamp += QString::asprintf("%03d", micros);
    }
    return stamp + QStringLiteral(" - [") + singleLine(tag) + QStringLiteral("] ") + singleLine(message) +
           QLatin1Char('\n');
}

} // namespace kavira
