#pragma once

#include <QString>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QDate;

namespace kavira {

// The small persistent record of failures that matter for support: one UTF-8 text file per local
// day, <Documents>/log/2024-03-07.txt, with lines "2024-03-07 14:05:09.123[456] - [tag] message".
// Everything else goes to the debug console only.
//
// Callers must never pass secrets (master passwords, tokens, decrypted fields): the file is plain
// text in the user's Documents folder. Server error messages and localised network texts are fine.
class AppLog
{
public:
    // Current time in microseconds since 1970-01-01 00:00 UTC; the log writes it as local time.
    using Clock = std::function<qint64()>;
    // The log folder; may throw when it cannot be determined (the line is then lost).
    using DirectoryProvider = std::function<QString()>;

    // The process-wide log in <Documents>/log on the system clock.
    static AppLog& instance();

    // An empty provider or clock means <Documents>/log and the system clock.
    explicit AppLog(DirectoryProvider directory = {}, Clock clock = {});
    // Waits for the lines still queued, so nothing logged before exit is lost.
    ~AppLog();
    AppLog(const AppLog&) = delete;
    AppLog& operator=(const AppLog&) = delete;

    // Appends one line for the current time; returns at once. A message of nothing writes nothing.
    // Lines are written one after another by a single writer, each whole, in the order of the calls.
    // A failure to create the folder or write the file loses the line without telling the caller.
    void log(const QString& tag, const std::optional<QString>& message);

    // Deletes the day files (exactly "YYYY-MM-DD.txt") whose local midnight lies more than 7 whole
    // days back: 8 days old goes, 7 days old stays. Other files are never touched; a file that
    // cannot be deleted stays until the next run. Gives the number of files deleted.
    QCoro::Task<int> pruneLogs();

    // Blocks until every queued line has been written (tests, shutdown).
    void waitForPending();

    // <Documents>/log; throws when the Documents folder cannot be determined.
    static QString defaultDirectory();
    static qint64 systemMicroseconds();
    // "2024-03-07.txt"
    static QString fileNameFor(const QDate& day);
    // One whole line with its "\n"; microseconds appear only when not zero. Line breaks inside tag or
    // message become spaces so that one event always stays one line.
    static QString formatLine(qint64 microsecondsSinceEpoch, const QString& tag, const QString& message);

private:
    DirectoryProvider m_directory;
    Clock m_clock;
    // One thread: appends and pruning run one at a time, in the order they were asked for.
    QThreadPool m_writer;
};

} // namespace kavira
