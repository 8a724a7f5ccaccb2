#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kavira {

class FeedbackSink;

// Writes every active and trashed entry of the open vault, decrypted, into one CSV file in
// <Documents>/Kavira named after the local time (ExportTable gives the rows, CsvFormat the text,
// ExportFile the file). The file holds the passwords in clear text.
//
// Notices on the EventBus, in this order: BusyNotice "Export all items...", then -- only once the
// file is completely on the disk -- ExportFinished with its path and DoneNotice "Export completed.".
// After a failure neither of the last two is published and no file is left behind.
class CsvExporter
{
public:
    // Hands the export folder to the file manager.
    using DirectoryOpener = std::function<void(const QUrl& directory)>;
    using Clock = std::function<QDateTime()>;

    struct Options
    {
        // Shows a failure as an error toast; none: the failure is only logged and returned.
        FeedbackSink* feedback = nullptr;
        // Called with the export folder itself (a local file address) after success; none: nothing
        // is opened (the command line).
        DirectoryOpener openDirectory;
        // The local time that names the file; none: the system clock.
        Clock now;
    };

    struct Result
    {
        std::optional<QString> path; // the file written
        QString failure;             // why not, when there is no path
    };

    static inline const QString kBusyText = QStringLiteral("Export all items...");
    static inline const QString kDoneText = QStringLiteral("Export completed.");

    // Needs a signed-in user. Never throws: a failure gives its reason (also shown through
    // options.feedback and written to the file log).
    static QCoro::Task<Result> exportAllItems(Options options);

    // The whole CSV document of the open vault as it is now (header row, then the entries).
    // Throws ExportError, StoreError, NotSignedIn.
    static QCoro::Task<QByteArray> csvDocument();

    // <Documents>/Kavira, created when missing (the Documents folder itself must exist). Throws
    // ExportError or AppPaths::Unavailable.
    static QString prepareExportDirectory();
};

} // namespace kavira
