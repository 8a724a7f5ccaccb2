/*
 * Runs the command line client as child processes that share one temporary home, and collects
 * their exit status and output. run() and runUntilKilled() choose the program and the extra
 * variables, start() launches it with the result of environment(), and finish() waits and fills a
 * CliRun. Because the home lasts as long as the object, a later run finds the files an earlier one
 * left there. Which programs exist is settled at compile time by two macros.
 */
#include "CliMachine.h"

#include "protect/Digests.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace kavira::test {

CliMachine::CliMachine(const LiveService& service, QString masterPassword)
    : m_service(service), m_masterPassword(std::move(masterPassword))
{
    QDir(m_home.path()).mkpath("tmp");
}

bool CliMachine::available()
{
#ifdef KAVIRA_CLI_BINARY
    return true;
#else
    return false;
#endif
}

bool CliMachine::killPointsAvailable()
{
#ifdef KAVIRA_CLI_KILLPOINTS_BINARY
    return true;
#else
    return false;
#endif
}

// itemPassword replaces a KAVIRA_ITEM_PASSWORD given in extra. In a build without the client the
// result is a default CliRun, whose status of -1 cannot pass for success.
CliRun CliMachine::run(const QStringList& arguments, const QString& itemPassword,
                       const Environment& extra) const
{
#ifdef KAVIRA_CLI_BINARY
    Environment variables = extra;
    if (!itemPassword.isEmpty()) {
        variables.insert("KAVIRA_ITEM_PASSWORD", itemPassword);
    }
    return start(QStringLiteral(KAVIRA_CLI_BINARY), arguments, variables);
#else
    Q_UNUSED(arguments);
    Q_UNUSED(itemPassword);
    Q_UNUSED(extra);
    return {};
#endif
}

CliRun CliMachine::runUntilKilled(const QStringList& arguments, const QString& killAt) const
{
#ifdef KAVIRA_CLI_KILLPOINTS_BINARY
    return start(QStringLiteral(KAVIRA_CLI_KILLPOINTS_BINARY), arguments, {{"KAVIRA_KILL_AT", killAt}});
#else
    Q_UNUSED(arguments);
    Q_UNUSED(killAt);
    return {};
#endif
}

QProcessEnvironment CliMachine::environment(const QMap<QString, QString>& extraEnvironment) const
{
    QProcessEnvironment environment = isolatedEnvironment(m_home.path());
    environment.insert("KAVIRA_SERVICE_URL", m_service.baseUrl());
    environment.insert("KAVIRA_SIGNATURE_SECRET_FILE", m_service.secretFile());
    environment.insert("KAVIRA_MASTER_PASSWORD", m_masterPassword);
    // These two may be inherited from the test's own process, so they are dropped here and reach a
    // child only through extraEnvironment. That map is applied last and therefore overrides
    // everything set above.
    environment.remove("KAVIRA_ITEM_PASSWORD");
    environment.remove("KAVIRA_KILL_AT");
    for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it) {
        environment.insert(it.key(), it.value());
    }
    return environment;
}

// After 120 seconds the process is killed, which Qt reports as a crash exit, so a time-out gives
// crashed = true and status -1, just like a kill point. Output written up to then is still
// collected.
CliRun CliMachine::finish(QProcess& process)
{
    CliRun result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.status = result.crashed ? -1 : process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

CliRun CliMachine::start(const QString& program, const QStringList& arguments,
                         const QMap<QString, QString>& extraEnvironment) const
{
    QProcess process;
    process.setProcessEnvironment(environment(extraEnvironment));
    process.setWorkingDirectory(m_home.path());
    process.start(program, arguments);
    // A child that reads standard input gets end of file at once instead of waiting until the
    // time-out.
    process.closeWriteChannel();
    return finish(process);
}

QList<CliRun> CliMachine::runTogether(const QList<QStringList>& argumentLists) const
{
    QList<CliRun> results;
#ifdef KAVIRA_CLI_BINARY
    // QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList& arguments : argumentLists) {
        auto& process = processes.emplace_back(std::make_unique<QProcess>());
        process->setProcessEnvironment(environment({}));
        process->setWorkingDirectory(m_home.path());
        process->start(QStringLiteral(KAVIRA_CLI_BINARY), arguments);
        process->closeWriteChannel();
    }
    // Waiting begins only once all are started, or the runs would follow one another. Results keep
    // the order of argumentLists, whichever process ends first.
    for (auto& process : processes) {
        results.append(finish(*process));
    }
#else
    Q_UNUSED(argumentLists);
#endif
    return results;
}

// A wrong status marks the test as failed but does not end it, so the caller still gets the
// output.
QString CliMachine::ok(const QStringList& arguments, const QString& itemPassword) const
{
    const CliRun result = run(arguments, itemPassword);
    EXPECT_EQ(result.status, 0) << arguments.join(' ').toStdString() << "\n" << result.err.toStdString();
    return result.out.trimmed();
}

// Output that is not a JSON array gives an empty array.
QJsonArray CliMachine::json(const QStringList& arguments) const
{
    return QJsonDocument::fromJson(ok(arguments).toUtf8()).array();
}

// The name is lowercased before hashing, so "Ann" and "ann" give the same path.
QString CliMachine::databasePath(const QString& user) const
{
    return m_home.path() + "/.local/share/Kavira/Kavira/databases/" + md5Hex(user.toLower()) + "_kavira.db";
}

QString CliMachine::userDirectory(const QString& user) const
{
    return m_home.path() + "/Documents/Kavira/" + md5Hex(user.toLower());
}

} // namespace kavira::test
