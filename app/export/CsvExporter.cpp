/*
 * Carries an export from the folder check to the closing notices. exportAllItems prepares the
 * folder, names the file, awaits csvDocument for the bytes and then writes them, with the building
 * of the rows and the disk work handed to the global thread pool. An exception from these steps is
 * caught in one place and becomes a logged reason and a Result without a path, whereas csvDocument
 * and prepareExportDirectory let theirs through to a direct caller.
 */
#include "export/CsvExporter.h"

#include "export/CsvFormat.h"
#include "export/ExportError.h"
#include "export/ExportFile.h"
#include "export/ExportTable.h"
#include "session/FeedbackSink.h"
#include "session/OffThread.h"
#include "shell/AppLog.h"
#include "shell/AppPaths.h"
#include "shell/EventBus.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <exception>

namespace kavira {

namespace {

// Rethrowing is the only way to look inside an exception_ptr. The pointer must not be null, which
// std::rethrow_exception does not allow; exportAllItems tests it first.
QString messageOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unexpected failure");
    }
}

void report(const CsvExporter::Options& options, const QString& reason)
{
    qWarning().noquote() << "export:" << reason;
    // The log may throw, and an exception leaving here would escape exportAllItems after its catch
    // block and keep the toast below from being shown.
    try {
        AppLog::instance().log(QStringLiteral("export"), reason);
    } catch (...) {
        // No Documents folder: the console line is all that can be kept.
    }
    if (options.feedback) {
        options.feedback->errorToast(fillPlaceholder(translate(LocaleKey::ExportFailed), reason));
    }
}

} // namespace

QString CsvExporter::prepareExportDirectory()
{
    const QString documents = AppPaths::documentsDirectory();
    if (!QFileInfo(documents).isDir()) {
        throw ExportError(QStringLiteral("the Documents folder %1 does not exist")
                              .arg(QDir::toNativeSeparators(documents))
                              .toStdString());
    }
    const QString directory = documents + QStringLiteral("/Kavira");
    // mkdir makes one level only and also returns false when the name is taken, so an existing
    // folder is tested for first. A plain file called Kavira passes that test and ends in the
    // error below.
    if (!QFileInfo(directory).isDir() && !QDir(documents).mkdir(QStringLiteral("Kavira"))) {
        throw ExportError(QStringLiteral("cannot create the folder %1")
                              .arg(QDir::toNativeSeparators(directory))
                              .toStdString());
    }
    return directory;
}

QCoro::Task<QByteArray> CsvExporter::csvDocument()
{
    // The texts are taken before the first co_await, so still on the caller's thread; after that
    // only this copy is used.
    const ExportTable::Texts texts = ExportTable::currentTexts();
    auto listingFolders = FolderRepository::listFolders();
    const QList<Folder> folders = co_await listingFolders;
    auto listingItems = ItemRepository::listAllItems();
    const QList<VaultItem> items = co_await listingItems;
    // Captured by value, so the work on the pool thread holds its own lists and texts and does not
    // refer into this coroutine's frame.
    auto building = runOffThread(QThreadPool::globalInstance(), [folders, items, texts] {
        return CsvFormat::document(ExportTable::rows(folders, items, texts));
    });
    co_return co_await building;
}

QCoro::Task<CsvExporter::Result> CsvExporter::exportAllItems(Options options)
{
    EventBus& bus = EventBus::instance();
    bus.publish(BusyNotice{kBusyText});
    QString path;
    std::exception_ptr failure;
    try {
        const QString directory = prepareExportDirectory();
        // The clock is read before the vault is, so the name tells when the export began, not when
        // the file was finished.
        path = directory + QLatin1Char('/') +
               ExportFile::nameFor(options.now ? options.now() : QDateTime::currentDateTime());
        auto building = csvDocument();
        const QByteArray document = co_await building;
        auto writing = runOffThread(QThreadPool::globalInstance(),
                                    [path, document] { ExportFile::writeOwnerOnly(path, document); });
        co_await writing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString reason = messageOf(failure);
        report(options, reason);
        // path may already be set when building or writing failed, so the result is given nullopt
        // instead of it.
        co_return Result{std::nullopt, reason};
    }

    // The file is whole on the disk: only now may the user be told that the backup exists.
    bus.publish(ExportFinished{path});
    bus.publish(DoneNotice{kDoneText});
    if (options.openDirectory) {
        // The folder itself, never the file: the file manager shows it, nothing opens the passwords.
        const QString directory = QFileInfo(path).absolutePath();
        // The opener is the caller's code and may throw. The export has been announced as done by
        // now, so its failure must not turn the result into one.
        try {
            options.openDirectory(QUrl::fromLocalFile(directory));
        } catch (...) {
            // Not being shown the folder changes nothing about the export.
            qWarning().noquote() << "export: the folder could not be opened";
        }
    }
    co_return Result{path, QString()};
}

} // namespace kavira
