#pragma once

// The real kavira-service as a child process for the synchronisation tests: its data folder lives
// as long as this object, so the service can be killed in the middle of a pass and started again on
// the same data. Every start installs the client's ServiceConfig for the new address.

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>

// Readable texts in test messages. Declared here, where every test of this program sees them, so
// that all of them print texts alike.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << '[' << texts.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace kavira::test {

class SyncService
{
public:
    SyncService();
    ~SyncService();
    SyncService(const SyncService&) = delete;
    SyncService& operator=(const SyncService&) = delete;

    static bool available();

    // Starts (or starts again, on the same data) and waits for "listening on"; false with the
    // reason in error() when it does not come.
    bool start(const QStringList& extraArguments = {});
    // SIGKILL: the service stops at once, in the middle of whatever it does.
    void kill();
    // SIGTERM and wait.
    void stop();
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    const QString& baseUrl() const { return m_baseUrl; }
    QString secret() const;
    QString secretFile() const;
    QString activationCode(const QString& address) const;
    const QString& error() const { return m_error; }

    // "METHOD /path STATUS" of every request served since the last call.
    QStringList takeRequests();
    // The attachment files held for the account: file name -> bytes.
    QMap<QString, QByteArray> heldFiles(const QString& userGuid) const;

private:
    QString dataPath() const { return m_dataDir.filePath(QStringLiteral("data")); }
    QString logPath() const { return m_dataDir.filePath(QStringLiteral("service.log")); }

    QTemporaryDir m_dataDir;
    QProcess m_process;
    QString m_baseUrl;
    QString m_error;
    qint64 m_logOffset = 0;
};

} // namespace kavira::test
