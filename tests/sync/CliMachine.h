#pragma once

// One machine for kavira-cli: a home, data, configuration and temporary folder of its own, the
// client pointed at the test's service, and the master password in the environment. Each run is a
// new process, as a person starting the program again.

#include "support/LiveService.h"
#include "support/QtPrinting.h"

#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kavira::test {

struct CliRun
{
    int status = -1;      // the exit status; -1 when the process did not end by itself
    bool crashed = false; // ended by a signal (a kill point) or killed after the time-out
    QString out;
    QString err;
};

class CliMachine
{
public:
    CliMachine(const LiveService& service, QString masterPassword);

    // Whether this build has kavira-cli (and the variant with kill points).
    static bool available();
    static bool killPointsAvailable();

    // Variables set for one run, over the machine's own (KAVIRA_MASTER_PASSWORD among them).
    using Environment = QMap<QString, QString>;

    // Runs kavira-cli with the arguments; KAVIRA_ITEM_PASSWORD when itemPassword is not empty.
    CliRun run(const QStringList& arguments, const QString& itemPassword = QString(),
               const Environment& extra = {}) const;
    // Runs the kill-point variant of kavira-cli, which stops itself with SIGKILL at killAt
    // ("scope/name" or "scope/name:n", app/shell/KillPoint.h).
    CliRun runUntilKilled(const QStringList& arguments, const QString& killAt) const;

    // Runs kavira-cli once for each argument list, all at the same time, as a script starting several
    // commands in the background; the results in the same order.
    QList<CliRun> runTogether(const QList<QStringList>& argumentLists) const;

    // Runs and expects exit status 0; gives standard output.
    QString ok(const QStringList& arguments, const QString& itemPassword = QString()) const;
    QJsonArray json(const QStringList& arguments) const;

    // A path in the home folder.
    QString file(const QString& name) const { return m_home.filePath(name); }
    // Where this machine's vault of user lies, and its attachment folder.
    QString databasePath(const QString& user) const;
    QString userDirectory(const QString& user) const;

private:
    QProcessEnvironment environment(const QMap<QString, QString>& extraEnvironment) const;
    static CliRun finish(QProcess& process);
    CliRun start(const QString& program, const QStringList& arguments,
                 const QMap<QString, QString>& extraEnvironment) const;

    const LiveService& m_service;
    QString m_masterPassword;
    QTemporaryDir m_home;
};

} // namespace kavira::test
