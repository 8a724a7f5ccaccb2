#pragma once

#include "store/VaultHandle.h"

#include <QFuture>
#include <QString>

#include <memory>

namespace kavira {

// Holds the one open vault database of the process (the signed-in user's), opens it on demand
// and creates new vaults with their schema and default settings. UI thread only; the file work
// itself runs on the SQL worker.
class VaultDatabase
{
public:
    static VaultDatabase& instance();

    // <databases directory>/<md5Hex of the lower-cased user name>_kavira.db
    static QString databaseFilePath(const QString& userName);
    // Whether that file exists; prints "DB path <path>" to the debug console first.
    static bool vaultFileExists(const QString& userName);

    // Opens (creating when new, upgrading when older) the signed-in user's vault, then finishes
    // the attachment file changes a stop interrupted (AttachmentCommit::recover); does nothing
    // without a signed-in user. Opens that overlap share one open: the file is opened at most once.
    // A failed open leaves no handle; the next call tries again. Throws StoreError.
    QCoro::Task<void> openVault();
    // The open handle, opening it first when needed. Throws NotSignedIn without a signed-in user.
    QCoro::Task<VaultHandle> vault();
    // Closes the handle, if one is open, and forgets it. An operation still holding a borrowed
    // handle then fails with StoreError instead of writing to a closed vault.
    QCoro::Task<void> closeVault();
    // closeVault, then deletes the vault file of the last user name (and its -journal, -wal and
    // -shm companions) when there is one.
    QCoro::Task<void> deleteVaultFile();

    bool isOpen() const { return m_connection != nullptr; }

    VaultDatabase(const VaultDatabase&) = delete;
    VaultDatabase& operator=(const VaultDatabase&) = delete;

private:
    VaultDatabase() = default;

    // The open connection of the signed-in user, opening it when needed; null without a user.
    QCoro::Task<std::shared_ptr<SqlConnection>> connectionForCurrentUser();
    // Closes connection on the worker, after every job posted before.
    static QCoro::Task<void> closeOnWorker(std::shared_ptr<SqlConnection> connection);

    std::shared_ptr<SqlConnection> m_connection;
    // The open in progress, shared by every caller that arrives while it runs.
    QFuture<Outcome<std::shared_ptr<SqlConnection>>> m_opening;
    QString m_openingPath;
    bool m_openingActive = false;
    // Bumped by closeVault so that an open finishing after a close is not kept.
    quint64 m_generation = 0;
};

} // namespace kavira
