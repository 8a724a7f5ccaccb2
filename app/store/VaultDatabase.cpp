#include "store/VaultDatabase.h"

#include "protect/Digests.h"
#include "session/AppState.h"
#include "session/NotSignedIn.h"
#include "session/SignedInUser.h"
#include "shell/AppPaths.h"
#include "shell/DecimalText.h"
#include "shell/Preferences.h"
#include "store/AttachmentCommit.h"
#include "store/StoreError.h"
#include "store/VaultTime.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kavira {

namespace {

// The schema and the eleven default settings, in this order, as one script. The digest is
// lower-case hexadecimal and the time a decimal real, so both are safe as literals.
QString creationScript(const QString& passwordDigest, double now)
{
    const QString time = shortestDecimal(now);
    QString script = QStringLiteral(
        "CREATE TABLE PassClass (PassClassID integer PRIMARY KEY AUTOINCREMENT,PassClassName text,"
        "PassClassLastUpdate date,PassClassGUID text, PassClassOrder integer DEFAULT NULL, PassClassColor "
        "VARCHAR(10) DEFAULT NULL, PassClassIcon VARCHAR(10) DEFAULT NULL, Status integer DEFAULT 1);"
        "CREATE TABLE PassItem (PassItemID integer PRIMARY KEY AUTOINCREMENT,PassItemName "
        "text,PassItemClassID "
        "integer,PassItemLoginName text,PassItemPassword text,PassItemURL text,PassItemOther1 "
        "text,PassItemOther2 "
        "text,PassItemOther3 text,PassItemImage date, PassItemIsImage integer DEFAULT 0, PassItemAudio date, "
        "PassItemIsAudio integer DEFAULT 0,PassItemPhoto date, PassItemIsPhoto integer DEFAULT 0, "
        "PassItemLastUpdate date,PassItemGUID text, PassItemOrder integer DEFAULT NULL, PassItemColor "
        "VARCHAR(10) "
        "DEFAULT NULL, PassItemIcon VARCHAR(10) DEFAULT NULL, Status integer DEFAULT 1);"
        "CREATE TABLE Setting (SettingID integer PRIMARY KEY AUTOINCREMENT,SettingName text,SettingValue "
        "text,SettingEncrypt boolean,LastUpdate date);");
    const auto insert = [&](const QString& name, const QString& valueLiteral, int encrypt) {
        script += QStringLiteral("INSERT INTO Setting (SettingName,SettingValue,SettingEncrypt,LastUpdate) "
                                 "VALUES ('%1',%2,%3,%4);")
                      .arg(name, valueLiteral, QString::number(encrypt), time);
    };
    insert(QStringLiteral("Password"), QLatin1Char('\'') + passwordDigest + QLatin1Char('\''), 1);
    insert(QStringLiteral("Version"), QStringLiteral("1.0"), 0);
    insert(QStringLiteral("Rule"), QStringLiteral("1"), 0);
    insert(QStringLiteral("Conflict"), QStringLiteral("0"), 0);
    insert(QStringLiteral("IsLocalPassword"), QStringLiteral("1"), 0);
    insert(QStringLiteral("IsFastLogin"), QStringLiteral("1"), 0);
    insert(QStringLiteral("AutoDestruct"), QStringLiteral("0"), 0);
    insert(QStringLiteral("AutoDestruct_Times"), QStringLiteral("0"), 0);
    insert(QStringLiteral("LastBackupTime"), QStringLiteral("NULL"), 0);
    insert(QStringLiteral("PasswordHint"), QStringLiteral("''"), 1);
    insert(QStringLiteral("DefaultColor"), QStringLiteral("'42A5F5'"), 0);
    return script;
}

// The schema version this program writes. Version 1 is the schema of creationScript; each later
// version adds what its step in upgrade() creates.
constexpr int kSchemaVersion = 2;

// Brings a vault from its version up to kSchemaVersion, one step per version, each step in one
// transaction with its new version number, so that a stop between steps resumes at the next open.
void upgrade(SqlConnection& connection, int version)
{
    if (version < 2) {
        // Version 2: attachment file changes recorded with the rows they belong to.
        connection.execScript(QStringLiteral("BEGIN;") + AttachmentCommit::kCreateTable +
                              QStringLiteral("PRAGMA user_version = 2;COMMIT;"));
    }
}

// Every entry's stamps, so that a synchronisation pass reads them (and the folder of each) from this
// index alone: at 50,000 entries a few MB instead of the whole table with its ciphertexts. Its key
// starts with the GUID and then the id, so the rows of a GUID (there should be one) come in table
// order, as a scan of the table gives them; lookups by GUID use it as well. An index is no change
// of the data: created where missing at every open, without a new schema version, so that an older
// program still opens the vault (SQLite keeps the index up to date for it too).
const QString kStampsIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS PassItemStamps ON PassItem (PassItemGUID, PassItemID, PassItemLastUpdate, "
    "PassItemImage, PassItemAudio, PassItemPhoto, PassItemIsImage, PassItemIsAudio, PassItemIsPhoto, "
    "PassItemClassID);");

// Runs on the worker. attachmentDirectory: the user's attachment folder, empty when it cannot be
// named.
std::shared_ptr<SqlConnection> openOrCreate(const QString& directory, const QString& path,
                                            const QString& passwordDigest, double now,
                                            const QString& attachmentDirectory)
{
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(directory); // a failure shows in the open below
    }
    std::shared_ptr<SqlConnection> connection = SqlConnection::open(path);
    int version = connection->userVersion(); // also fails for a file that is no database
    if (version == 0) {
        // One transaction: a failure leaves an empty file that the next open creates again.
        connection->execScript(QStringLiteral("BEGIN;") + creationScript(passwordDigest, now) +
                               QStringLiteral("PRAGMA user_version = 1;COMMIT;"));
        version = 1;
    } else if (version > kSchemaVersion) {
        throw StoreError("the vault " + path.toStdString() + " has the unknown version " +
                         std::to_string(version));
    }
    upgrade(*connection, version);
    connection->execScript(kStampsIndex);
    // Before any other statement: attachment changes a stop interrupted are finished (or, never
    // committed, cleared away), so every reader sees rows and files that belong together.
    AttachmentCommit::recover(*connection, attachmentDirectory);
    return connection;
}

} // namespace

VaultDatabase& VaultDatabase::instance()
{
    static VaultDatabase database;
    return database;
}

QString VaultDatabase::databaseFilePath(const QString& userName)
{
    return AppPaths::databasesDirectory() + QLatin1Char('/') + SignedInUser::userKey(userName) +
           QStringLiteral("_kavira.db");
}

bool VaultDatabase::vaultFileExists(const QString& userName)
{
    const QString path = databaseFilePath(userName);
    qDebug().noquote() << "DB path " + path;
    return QFileInfo::exists(path);
}

QCoro::Task<void> VaultDatabase::openVault()
{
    co_await connectionForCurrentUser();
}

QCoro::Task<VaultHandle> VaultDatabase::vault()
{
    std::shared_ptr<SqlConnection> connection = co_await connectionForCurrentUser();
    if (!connection) {
        throw NotSignedIn();
    }
    co_return VaultHandle(std::move(connection));
}

QCoro::Task<std::shared_ptr<SqlConnection>> VaultDatabase::connectionForCurrentUser()
{
    // A copy: the session may end or change while the last vault closes below.
    const std::optional<CurrentUser> user = AppState::instance().currentUser();
    if (!user) {
        co_return std::shared_ptr<SqlConnection>();
    }
    const QString path = databaseFilePath(user->userName());
    if (m_connection && m_connection->path() == path) {
        co_return m_connection;
    }
    if (m_connection) {
        // Another user signed in without closing the last vault: never mix two vaults.
        co_await closeVault();
        const std::optional<CurrentUser>& now = AppState::instance().currentUser();
        if (!now || now->userName() != user->userName() || now->masterPassword() != user->masterPassword()) {
            // Locked or signed in anew meanwhile: open for whoever is signed in now, if anyone.
            auto again = connectionForCurrentUser();
            co_return co_await std::move(again);
        }
    }
    if (!m_openingActive || m_openingPath != path) {
        const QString directory = AppPaths::databasesDirectory();
        const QString digest = sha256Hex(user->masterPassword());
        const double now = nowSeconds();
        QString attachments;
        try {
            attachments = SignedInUser::directoryOf(user->userName());
        } catch (const AppPaths::Unavailable& error) {
            qDebug() << "no attachment folder to recover:" << error.what();
        }
        m_opening = SqlWorker::instance().start([directory, path, digest, now, attachments] {
            return openOrCreate(directory, path, digest, now, attachments);
        });
        m_openingPath = path;
        m_openingActive = true;
    }
    const QFuture<Outcome<std::shared_ptr<SqlConnection>>> opening = m_opening;
    const quint64 generation = m_generation;
    const Outcome<std::shared_ptr<SqlConnection>> outcome = co_await opening;
    // The first awaiter back settles the shared state; a close in between wins over the open.
    if (generation == m_generation && m_openingActive && m_openingPath == path) {
        m_openingActive = false;
        if (!std::holds_alternative<std::exception_ptr>(outcome.value)) {
            m_connection = std::get<1>(outcome.value);
        }
    }
    co_return outcome.get();
}

QCoro::Task<void> VaultDatabase::closeOnWorker(std::shared_ptr<SqlConnection> connection)
{
    auto pending = SqlWorker::instance().run([connection = std::move(connection)] {
        if (connection) {
            connection->close();
        }
    });
    co_await pending;
}

QCoro::Task<void> VaultDatabase::closeVault()
{
    ++m_generation;
    std::shared_ptr<SqlConnection> connection = std::move(m_connection);
    m_connection.reset();
    if (m_openingActive) {
        // An open in progress: wait for it and close what it opened.
        m_openingActive = false;
        const Outcome<std::shared_ptr<SqlConnection>> outcome = co_await QFuture(m_opening);
        if (!std::holds_alternative<std::exception_ptr>(outcome.value)) {
            co_await closeOnWorker(std::get<1>(outcome.value));
        }
    }
    if (connection) {
        co_await closeOnWorker(std::move(connection));
    }
}

QCoro::Task<void> VaultDatabase::deleteVaultFile()
{
    co_await closeVault();
    const std::optional<QString> userName = Preferences::instance().lastUserName();
    if (!userName) {
        co_return;
    }
    const QString path = databaseFilePath(*userName);
    auto pending = SqlWorker::instance().run([path] {
        // The journal files too: a stale -journal or -wal beside a new vault of the same name
        // would be replayed into it.
        for (const QString& suffix :
             {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            const QString file = path + suffix;
            if (QFileInfo::exists(file) && !QFile::remove(file)) {
                throw StoreError("cannot delete " + file.toStdString());
            }
        }
    });
    co_await pending;
}

} // namespace kavira
