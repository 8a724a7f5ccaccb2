#pragma once

// A signed-in user with a fresh vault in the temporary home, for widget tests whose dialogs and
// menus write through the repositories. What was stored is read back over a second, plain sqlite3
// connection, independent of the code under test.

#include "core/RawDb.h"
#include "protect/FieldCipher.h"
#include "screens/vault/VaultViewState.h"
#include "session/AppState.h"
#include "session/SignedInUser.h"
#include "shell/EventBus.h"
#include "shell/Preferences.h"
#include "store/FolderRepository.h"
#include "store/VaultDatabase.h"
#include "support/EventRecorder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QObject>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <vector>

namespace kavira::test {

class VaultSession
{
public:
    static inline const QString kUser = QStringLiteral("dana@example.com");
    static inline const QString kPassword = QStringLiteral("pale blue dot 1990");

    VaultSession()
    {
        AppState::instance().setCurrentUser(CurrentUser(kUser, kPassword, QString()));
        Preferences::instance().setLastUserName(kUser);
        await(VaultDatabase::instance().openVault());
        m_raw = std::make_unique<RawDb>(VaultDatabase::databaseFilePath(kUser));
    }
    ~VaultSession()
    {
        drainEvents();
        m_raw.reset();
        await(VaultDatabase::instance().deleteVaultFile());
        QDir(SignedInUser::directory()).removeRecursively();
        Preferences::instance().removeLastUserName();
        AppState::instance().reset();
        VaultViewState::instance().reset();
        drainEvents();
    }
    VaultSession(const VaultSession&) = delete;
    VaultSession& operator=(const VaultSession&) = delete;

    // The folder column's reload: the listing becomes the shared folder list.
    QList<Folder> reloadFolders()
    {
        QList<Folder> folders = await(FolderRepository::listFolders());
        VaultViewState::instance().setFolderList(folders);
        return folders;
    }

    QList<QVariantMap> rows(const QString& sql) { return m_raw->rows(sql); }
    QVariant scalar(const QString& sql) { return m_raw->scalar(sql); }
    QVariant folderColumn(qint64 id, const QString& column)
    {
        return scalar(QStringLiteral("SELECT %1 FROM PassClass WHERE PassClassID = %2").arg(column).arg(id));
    }
    QVariant itemColumn(qint64 id, const QString& column)
    {
        return scalar(QStringLiteral("SELECT %1 FROM PassItem WHERE PassItemID = %2").arg(column).arg(id));
    }
    // A stored folder name, decrypted.
    QString folderName(qint64 id)
    {
        return FieldCipher::decryptText(folderColumn(id, QStringLiteral("PassClassName")).toString(),
                                        kPassword);
    }

private:
    std::unique_ptr<RawDb> m_raw;
};

} // namespace kavira::test
