/*
 * Runs the service as a child process and learns its address from the line it prints on standard
 * output. The secret and the activation codes are read from files under the temporary data folder,
 * so they depend on what the service has written by then. In a build without
 * KAVIRA_SERVICE_BINARY, available() and start() return false.
 */
#include "LiveService.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace kavira::test {

LiveService::LiveService() = default;

LiveService::~LiveService()
{
    // Runs before the members are destroyed, so the child gets its chance to end before its data
    // folder is removed.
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

bool LiveService::start()
{
#ifdef KAVIRA_SERVICE_BINARY
    m_process.setProgram(QStringLiteral(KAVIRA_SERVICE_BINARY));
    m_process.setArguments({QStringLiteral("--data-dir"), m_dataDir.filePath(QStringLiteral("data")),
                            QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    // Keeps the log apart from standard output, where the listening line is expected, and lets a
    // failed start quote it.
    m_process.setStandardErrorFile(m_dataDir.filePath(QStringLiteral("service.log")));
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(20000);
    // Ends at the first complete line, after 20 seconds, or as soon as the child exits, so a crash
    // at startup does not use up the whole wait.
    while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
    }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    static const QRegularExpression listening(
        QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+/)$"));
    const QRegularExpressionMatch match = listening.match(line);
    // Also catches a timeout or an early exit, where the line is empty or incomplete.
    if (!match.hasMatch()) {
        QFile log(m_dataDir.filePath(QStringLiteral("service.log")));
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("no listening line (got \"%1\"); log: %2")
                      .arg(line, QString::fromUtf8(log.readAll()));
        return false;
    }
    m_baseUrl = match.captured(1);
    return true;
#else
    m_error = QStringLiteral("kavira-service is not part of this build");
    return false;
#endif
}

void LiveService::stop()
{
    // A second call does nothing once the process has ended. A child that ignores the request for
    // 10 seconds is killed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString LiveService::secretFile() const
{
    return m_dataDir.filePath(QStringLiteral("data/signature-secret"));
}

QString LiveService::secret() const
{
    QFile file(secretFile());
    // Trimming drops a line end after the secret; a file that cannot be opened gives an empty
    // string.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

QString LiveService::activationCode(const QString& address) const
{
    QDir outbox(m_dataDir.filePath(QStringLiteral("data/outbox")));
    // Newest first only as far as the file names sort by time, since the order is by name.
    const QStringList mails =
        outbox.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name | QDir::Reversed);
    static const QRegularExpression code(QStringLiteral("activation code is: (\\d{6})"));
    for (const QString& name : mails) {
        QFile mail(outbox.filePath(name));
        if (!mail.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString text = QString::fromUtf8(mail.readAll());
        if (!text.contains(QStringLiteral("\nTo: ") + address + QLatin1Char('\r')) &&
            !text.contains(QStringLiteral("\nTo: ") + address + QLatin1Char('\n'))) {
            continue;
        }
        const QRegularExpressionMatch match = code.match(text);
        // A mail to this address without a code is passed over in favour of the next one.
        if (match.hasMatch()) {
            return match.captured(1);
        }
    }
    return {};
}

} // namespace kavira::test
