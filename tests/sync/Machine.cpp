/*
 * Lets one test process act as several machines in turn by switching its environment variables and
 * application singletons to another home folder. s_current records which machine holds them. use()
 * makes a machine current and signs a user in, while leaveAll() closes the vault, resets the state
 * and leaves no machine current.
 */
#include "Machine.h"

#include "session/AppState.h"
#include "session/SignedInUser.h"
#include "shell/AppLog.h"
#include "shell/Preferences.h"
#include "store/VaultDatabase.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace kavira::test {

Machine::Machine(QString name) : m_name(std::move(name)) {}

Machine::~Machine()
{
    // Destroying a machine that is not current must not close the vault of the one that is.
    if (s_current == this) {
        leaveAll();
    }
}

void Machine::use(const QString& user, const QString& password)
{
    if (s_current != this) {
        AppLog::instance().waitForPending(); // lines of the last machine go to its own log
        // The old vault is closed while HOME still names its machine. A further use() on the same
        // machine skips this block and only sets the user, token and paths again.
        QCoro::waitFor(VaultDatabase::instance().closeVault());
        const QByteArray home = m_home.path().toUtf8();
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", home + "/.local/share");
        qputenv("XDG_CACHE_HOME", home + "/.cache");
        s_current = this;
    }
    AppState::instance().setCurrentUser(CurrentUser(user, password, QString()));
    if (!m_token.isEmpty()) {
        AppState::instance().setAccountToken(m_token);
    } else {
        AppState::instance().setAccountToken(std::nullopt);
    }
    Preferences::instance().setLastUserName(user);
    m_databasePath = VaultDatabase::databaseFilePath(user);
    m_userDirectory = SignedInUser::directory();
}

void Machine::leaveAll()
{
    AppLog::instance().waitForPending();
    QCoro::waitFor(VaultDatabase::instance().closeVault());
    AppState::instance().reset();
    s_current = nullptr;
}

QStringList Machine::syncErrorLines() const
{
    // Lines still queued would otherwise be missing from the files read below.
    AppLog::instance().waitForPending();
    QStringList lines;
    QDir logs(m_home.path() + QStringLiteral("/Documents/log"));
    for (const QString& name : logs.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("[sync error]"))) {
                lines.append(line);
            }
        }
    }
    return lines;
}

} // namespace kavira::test
