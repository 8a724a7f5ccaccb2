#pragma once

// A signed-in user with a fresh vault in the temporary home, for widget tests whose dialogs and
// menus write through the repositories. What was stored is read back over a second, plain sqlite3
// connection, independent of the code under test.

#include "account/AppState.h"
#include "core/TestSupport.h"
#include "protect/FieldCipher.h"
#include "screens/vault/VaultViewState.h"
#include "shell/EventBus.h"
#include "shell/Preferences.h"
#include "store/FolderRepository.h"
#include "store/VaultDatabase.h"

#include <QDir>
#include <QObject>
#include <QVariant>
#include <QVariantMap>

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
        if (sqlite3_open_v2(VaultDatabase::databaseFilePath(kUser).toUtf8().constData(), &m_db,
                            SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open the vault file");
        }
        sqlite3_busy_timeout(m_db, 2000);
    }
    ~VaultSession()
    {
        drainEvents();
        sqlite3_close(m_db);
        await(VaultDatabase::instance().deleteVaultFile());
        QDir(VaultDatabase::userDirectory()).removeRecursively();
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

    QList<QVariantMap> rows(const QString& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error("bad test query: " + std::string(sqlite3_errmsg(m_db)));
        }
        QList<QVariantMap> result;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QVariantMap row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                QVariant value;
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER:
                    value = static_cast<qint64>(sqlite3_column_int64(statement, c));
                    break;
                case SQLITE_FLOAT:
                    value = sqlite3_column_double(statement, c);
                    break;
                case SQLITE_TEXT:
                    value =
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
                    break;
                default:
                    break;
                }
                row.insert(QString::fromUtf8(sqlite3_column_name(statement, c)), value);
            }
            result.append(row);
        }
        sqlite3_finalize(statement);
        return result;
    }
    QVariant scalar(const QString& sql)
    {
        const QList<QVariantMap> result = rows(sql);
        return result.isEmpty() || result.first().isEmpty() ? QVariant() : result.first().first();
    }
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
    sqlite3* m_db = nullptr;
};

// Collects the events of one type published from now on.
template <class E> class EventRecorder
{
public:
    EventRecorder()
    {
        m_subscription = EventBus::instance().subscribe<E>(
            &m_receiver, [this](const E& event) { m_events.push_back(event); });
    }
    // Everything published so far has arrived.
    const std::vector<E>& received()
    {
        drainEvents();
        return m_events;
    }

private:
    QObject m_receiver;
    Subscription m_subscription;
    std::vector<E> m_events;
};

} // namespace kavira::test
