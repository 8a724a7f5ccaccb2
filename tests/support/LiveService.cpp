/*
 * Controls the service as a child process and reads its state straight from the files it leaves on
 * disk. start() has to succeed first: it takes the address from the child's output into m_baseUrl,
 * which runClient() passes on to client programs through their environment. Secret, mails,
 * attachments and the request log are read from the data folder and the log file, so they can
 * still be inspected after the service has ended.
 */
#include "support/LiveService.h"

#include "server/ServiceConfig.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace kavira::test {

LiveService::LiveService(ClientConfig clientConfig) : m_clientConfig(clientConfig) {}

LiveService::~LiveService()
{
    stop();
}

bool LiveService::available()
{
#ifdef KAVIRA_SERVICE_BINARY
    return QFile::exists(QStringLiteral(KAVIRA_SERVICE_BINARY));
#else
    return false;
#endif
}

bool LiveService::start(const QStringList& extraArguments)
{
#ifdef KAVIRA_SERVICE_BINARY
    // One QProcess runs one child at a time, and two services must not work on the same data
    // folder.
    stop();
    m_process.setProgram(QStringLiteral(KAVIRA_SERVICE_BINARY));
    // Port 0 lets the system choose a free one, so the address can differ after each start and
    // clients need the new baseUrl().
    m_process.setArguments(QStringList{QStringLiteral("--data-dir"), dataPath(), QStringLiteral("--listen"),
                                       QStringLiteral("127.0.0.1:0"), QStringLiteral("--threads"),
                                       QStringLiteral("8")} +
                           extraArguments);
    // Appending keeps the lines of earlier runs, so m_logOffset still points to the right place
    // after a restart.
    m_process.setStandardErrorFile(logPath(), QIODevice::Append);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(20000);
    // Ends with a complete line, after 20 seconds, or when the child has exited. The short waits
    // let the deadline and the state be checked in between.
    while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
    }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    static const QRegularExpression listening(
        QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+/)$"));
    const QRegularExpressionMatch match = listening.match(line);
    // Also reached with an empty line when the service ended or stayed silent, so the log is added
    // to the message to show why.
    if (!match.hasMatch()) {
        QFile log(logPath());
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("no listening line (got \"%1\"); log: %2")
                      .arg(line, QString::fromUtf8(log.readAll()));
        return false;
    }
    m_baseUrl = match.captured(1);
    if (m_clientConfig == ClientConfig::Install) {
        ServiceConfig::install(ServiceConfig::fromValues(m_baseUrl, secret()));
    }
    return true;
#else
    Q_UNUSED(extraArguments);
    m_error = QStringLiteral("kavira-service is not part of this build");
    return false;
#endif
}

void LiveService::kill()
{
    if (running()) {
        m_process.kill();
        // Waits for the end, so that running() is false and the data folder is free before the
        // next start().
        m_process.waitForFinished(10000);
    }
}

void LiveService::stop()
{
    if (running()) {
        m_process.terminate();
        // A service that ignores the request for 10 seconds is killed, so that it does not outlive
        // this object.
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

int LiveService::runClient(const QString& program, const QString& home, const QString& masterPassword,
                           const QStringList& arguments, QString* output,
                           const QMap<QString, QString>& extra) const
{
    QProcess client;
    QProcessEnvironment env = isolatedEnvironment(home);
    env.insert(QStringLiteral("KAVIRA_SERVICE_URL"), baseUrl());
    env.insert(QStringLiteral("KAVIRA_SIGNATURE_SECRET_FILE"), secretFile());
    env.insert(QStringLiteral("KAVIRA_MASTER_PASSWORD"), masterPassword);
    // The extra variables go in last and replace those set above, so a test can pass, for
    // instance, a different KAVIRA_MASTER_PASSWORD.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        env.insert(it.key(), it.value());
    }
    client.setProcessEnvironment(env);
    client.start(program, arguments);
    // A program that could not be started also ends up here and gives -1.
    if (!client.waitForFinished(60000)) {
        client.kill();
        client.waitForFinished();
        return -1;
    }
    if (output) {
        *output = QString::fromUtf8(client.readAllStandardOutput());
    }
    if (client.exitCode() != 0) {
        qWarning().noquote() << program << arguments << QString::fromUtf8(client.readAllStandardError());
    }
    return client.exitCode();
}

QString LiveService::secretFile() const
{
    return dataPath() + QStringLiteral("/signature-secret");
}

QString LiveService::secret() const
{
    QFile file(secretFile());
    // Empty when the file cannot be opened; trimming removes a line end that is not part of the
    // secret.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

QString LiveService::activationCode(const QString& address) const
{
    QDir outbox(dataPath() + QStringLiteral("/outbox"));
    // Newest first, provided the mails' file names sort in the order of their writing.
    const QStringList mails =
        outbox.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name | QDir::Reversed);
    static const QRegularExpression code(QStringLiteral("activation code is: (\\d{6})"));
    for (const QString& name : mails) {
        QFile mail(outbox.filePath(name));
        if (!mail.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString text = QString::fromUtf8(mail.readAll());
        if (!text.contains(QStringLiteral("To: ") + address)) {
            continue;
        }
        const QRegularExpressionMatch match = code.match(text);
        // A mail to the address without a code does not end the search; an older one may still
        // have it.
        if (match.hasMatch()) {
            return match.captured(1);
        }
    }
    return {};
}

QStringList LiveService::takeRequests()
{
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Reads only what was appended since the last call: after 500 bytes read, a log of 620 bytes
    // yields the last 120, and the offset moves to 620.
    log.seek(m_logOffset);
    const QByteArray text = log.readAll();
    m_logOffset += text.size();
    // " ACCESS GET /x 200 " gives "GET /x 200". The space after the status is required, and lines
    // of any other form are skipped.
    static const QRegularExpression access(QStringLiteral(" ACCESS (\\S+ \\S+ \\d+) "));
    QStringList requests;
    for (const QByteArray& line : text.split('\n')) {
        const QRegularExpressionMatch match = access.match(QString::fromUtf8(line));
        if (match.hasMatch()) {
            requests.append(match.captured(1));
        }
    }
    return requests;
}

QMap<QString, QByteArray> LiveService::heldFiles(const QString& userGuid) const
{
    QMap<QString, QByteArray> files;
    QDir folder(dataPath() + QStringLiteral("/files/") + userGuid);
    // An account without a folder gives an empty list here, and so an empty map.
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            files.insert(name, file.readAll());
        }
    }
    return files;
}

} // namespace kavira::test
