#pragma once

// Fixture of the vault store tests: a signed-in user with a fresh vault in the temporary HOME,
// a recording sync trigger, raw SQLite access to check stored rows independently of the code
// under test, and awaiting helpers that bring a coroutine's exception back to the test.

#include "RawDb.h"
#include "protect/FieldCipher.h"
#include "session/AppState.h"
#include "session/OffThread.h"
#include "session/SignedInUser.h"
#include "shell/EventBus.h"
#include "shell/Preferences.h"
#include "store/SyncTrigger.h"
#include "store/VaultDatabase.h"
#include "support/EventRecorder.h"
#include "support/SyncRecorder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QObject>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <vector>

namespace kavira::test {

// test::await cannot see a coroutine's exception (its event loop would never end); these can.
template <class T> QCoro::Task<Outcome<T>> captured(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.value.template emplace<1>();
        } else {
            outcome.value.template emplace<1>(co_await task);
        }
    } catch (...) {
        outcome.value = std::current_exception();
    }
    co_return outcome;
}

// Awaits the task; its exception is rethrown here (GoogleTest reports it as a failure).
template <class T> T run(QCoro::Task<T>&& task)
{
    return await(captured(std::move(task))).get();
}

// Awaits the task and expects it to throw E; gives the message.
template <class E, class T> std::string expectThrows(QCoro::Task<T>&& task)
{
    const Outcome<T> outcome = await(captured(std::move(task)));
    try {
        outcome.get();
    } catch (const E& error) {
        return error.what();
    } catch (const std::exception& other) {
        ADD_FAILURE() << "threw another error: " << other.what();
        return {};
    }
    ADD_FAILURE() << "did not throw";
    return {};
}

class VaultFixture : public ::testing::Test
{
protected:
    static inline const QString kUser = QStringLiteral("Alice@Example.com");
    static inline const QString kPassword = QStringLiteral("correct horse battery staple");

    void SetUp() override
    {
        signIn(kUser, kPassword);
        SyncTrigger::install(&sync);
    }

    void TearDown() override
    {
        SyncTrigger::install(nullptr);
        m_raw.reset();
        run(VaultDatabase::instance().deleteVaultFile());
        QDir(SignedInUser::directory()).removeRecursively();
        Preferences::instance().removeLastUserName();
        AppState::instance().reset();
        drainEvents();
    }

    static void signIn(const QString& user, const QString& password)
    {
        AppState::instance().setCurrentUser(CurrentUser(user, password, QString()));
        Preferences::instance().setLastUserName(user);
    }

    // Opens (creating) the vault through the code under test, then gives raw access to its file.
    RawDb& raw()
    {
        if (!m_raw) {
            run(VaultDatabase::instance().openVault());
            m_raw = std::make_unique<RawDb>(VaultDatabase::databaseFilePath(kUser));
        }
        return *m_raw;
    }

    // Rows written straight into the file, for states the operations do not make by themselves.
    qint64 addFolderRow(const QString& name, QVariant order, int status = 1, double lastUpdate = 1000.25)
    {
        raw().exec(QStringLiteral(
                       "INSERT INTO PassClass (PassClassName, PassClassLastUpdate, PassClassGUID, "
                       "PassClassOrder, PassClassColor, PassClassIcon, Status) VALUES ('%1', %2, '%3', %4, "
                       "'42A5F5', '%5', %6)")
                       .arg(FieldCipher::encryptText(name, kPassword))
                       .arg(lastUpdate, 0, 'f', 6)
                       .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                       .arg(order.isNull() ? QStringLiteral("NULL") : order.toString())
                       .arg(name.left(1))
                       .arg(status));
        return raw().lastInsertId();
    }
    qint64 addItemRow(const QString& name, qint64 folderId, QVariant order, int status = 1,
                      double lastUpdate = 1000.25)
    {
        raw().exec(
            QStringLiteral("INSERT INTO PassItem (PassItemName, PassItemClassID, PassItemPassword, "
                           "PassItemLastUpdate, PassItemGUID, PassItemOrder, Status) VALUES ('%1', %2, '%3', "
                           "%4, '%5', %6, %7)")
                .arg(FieldCipher::encryptText(name, kPassword))
                .arg(folderId)
                .arg(FieldCipher::encryptText(name + QStringLiteral(" password"), kPassword))
                .arg(lastUpdate, 0, 'f', 6)
                .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                .arg(order.isNull() ? QStringLiteral("NULL") : order.toString())
                .arg(status));
        return raw().lastInsertId();
    }
    // column of one row, straight from the file
    QVariant itemColumn(qint64 id, const QString& column)
    {
        return raw().scalar(
            QStringLiteral("SELECT %1 FROM PassItem WHERE PassItemID = %2").arg(column).arg(id));
    }
    QVariant folderColumn(qint64 id, const QString& column)
    {
        return raw().scalar(
            QStringLiteral("SELECT %1 FROM PassClass WHERE PassClassID = %2").arg(column).arg(id));
    }

    SyncRecorder sync;

private:
    std::unique_ptr<RawDb> m_raw;
};

} // namespace kavira::test
