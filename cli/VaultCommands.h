#pragma once

#include "CliArguments.h"
#include "DeferredSyncTrigger.h"
#include "VaultArguments.h"
#include "account/AccountOperations.h"
#include "store/Folder.h"
#include "store/VaultItem.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kavira::cli {

// Runs one vault command of kavira-cli through the operations the screens call: opens the vault
// (VaultSession: with the kept sign-in token, or signing in; a new empty vault when this machine
// has none), does the work with one synchronisation, and exits once everything it started has
// ended. A command that reads or changes existing records synchronises first, as the main screen
// does when it opens, and then sends only its change; add-item and add-folder run their one pass
// after the change. The temporary folder of decrypted attachments is emptied at start and at the end.
class VaultCommands
{
public:
    VaultCommands(const CliArguments& cli, VaultArguments arguments, AccountOperations& operations);

    // The exit status (ExitStatus.h). Throws UsageError, ServiceConfig::Error and local errors to
    // the caller, which turns them into statuses.
    QCoro::Task<int> run();

private:
    QCoro::Task<int> work();
    QCoro::Task<int> listFolders();
    QCoro::Task<int> listItems();
    QCoro::Task<int> show();
    QCoro::Task<int> addFolder();
    QCoro::Task<int> editFolder();
    QCoro::Task<int> deleteFolder();
    QCoro::Task<int> addItem();
    QCoro::Task<int> editItem();
    QCoro::Task<int> changeStatus();
    QCoro::Task<int> move();
    QCoro::Task<int> attachment();
    QCoro::Task<int> exportItems();

    // A pass on request (the synchronise button); gives its failure text, empty when it went well.
    QCoro::Task<QString> synchronise();
    // Sends the change the work made: alone after a pass that went well, else with a pass of its
    // own. Gives the exit status: done, or a network failure with the text on standard error.
    QCoro::Task<int> deliverChange();
    // The entry and folder the arguments name; throw UsageError when there is none.
    QCoro::Task<VaultItem> requireItem(qint64 id);
    QCoro::Task<Folder> requireFolder(qint64 id);
    QCoro::Task<void> requireFolderOrNone(qint64 id);
    // The item fields given on the command line (title, login, link, texts, folder, password).
    void applyItemOptions(VaultItem& item) const;
    static QByteArray readInputFile(const QString& path);

    const CliArguments& m_cli;
    VaultArguments m_arguments;
    AccountOperations& m_operations;
    DeferredSyncTrigger m_trigger;
    int m_passesRun = 0;
    QString m_lastPassFailure;
};

} // namespace kavira::cli
