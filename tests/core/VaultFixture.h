#pragma once

// Fixture of the vault store tests: a signed-in user with a fresh vault in the temporary HOME,
// a recording sync trigger, raw SQLite access to check stored rows independently of the code
// under test, and awaiting helpers that bring a coroutine's exception back to the test.

#include "TestSupport.h"
#include "account/AppState.h"
#include "protect/FieldCipher.h"
#include "shell/EventBus.h"
#include "shell/Preferences.h"
#include "store/OffThread.h"
#include "store/SyncTrigger.h"
#include "store/VaultDatabase.h"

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

// A second, independent connection to a vault file: plain sqlite3, no code under test.
class RawDb
{
public:
    explicit RawDb(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            throw std::runtime_error("raw open failed: " + std::string(sqlite3_errmsg(m_db)));
        }
        sqlite3_busy_timeout(m_db, 2000);
    }
    ~RawDb() { sqlite3_close(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    QList<QVariantMap> rows(const QString& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error("raw prepare failed: " + std::string(sqlite3_errmsg(m_db)));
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

    void exec(const QString& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string what = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("raw exec failed: " + what);
        }
    }

    qint64 lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }

private:
    sqlite3* m_db = nullptr;
};

// Records what the repositories ask of the sync engine, in order.
class SyncRecorder : public SyncTrigger
{
public:
    void requestSync() override
    {
        calls.append(QStringLiteral("requestSync"));
        if (onCall) {
            onCall();
        }
    }
    void uploadFolders(const QStringList& guids) override
    {
        calls.append(QStringLiteral("uploadFolders:") + guids.join(QLatin1Char(',')));
        if (onCall) {
            onCall();
        }
    }

    QStringList calls;
    // Runs inside each call: lets a test look at the database at that moment.
    std::function<void()> onCall;
};

// Collects the events of one type published from now on.
template <class E> class EventLog
{
public:
    EventLog()
    {
        m_subscription = EventBus::instance().subscribe<E>(
            &m_receiver, [this](const E& event) { events.push_back(event); });
    }
    // Everything published so far has arrived.
    const std::vector<E>& received()
    {
        drainEvents();
        return events;
    }

    std::vector<E> events;

private:
    QObject m_receiver;
    Subscription m_subscription;
};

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
        QDir(VaultDatabase::userDirectory()).removeRecursively();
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
