#pragma once

#include "CliArguments.h"
#include "VaultArguments.h"
#include "account/AccountOperations.h"
#include "shell/EventBus.h"
#include "store/Folder.h"
#include "store/VaultItem.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kavira::cli {

// Runs one vault command of kavira-cli through the operations the screens call: signs in (unlocking
// this machine's vault, or creating it empty when there is none), synchronises as the main screen
// does when it opens, does the work, waits for the synchronisation the work starts (or runs one when
// the work starts none, so that the change leaves this machine before the program ends), and exits.
// The temporary folder of decrypted attachments is emptied at start and at the end.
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

    // A pass on request (the synchronise button); gives its DoneNotice text.
    QCoro::Task<QString> synchronise();
    // Waits for the passes and uploads that the work started; when it started no pass, runs one.
    // Gives the exit status: done, or a network failure with the pass's text on standard error.
    QCoro::Task<int> finishSynchronising(quint64 passesBefore);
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
    QObject m_receiver;
    Subscription m_done;
    std::optional<QString> m_lastDone;
};

} // namespace kavira::cli
