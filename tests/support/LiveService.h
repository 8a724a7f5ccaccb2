#pragma once

// The real kavira-service as a child process: --data-dir in a temporary folder that lives as long as
// this object (so the service can be killed in the middle of a pass and started again on the same
// data), --listen 127.0.0.1:0, its address taken from the first line it prints, its secret from the
// data folder, activation codes from its outbox, the requests it served from its access log.

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kavira::test {

class LiveService
{
public:
    enum class ClientConfig
    {
        Leave,   // the test configures its clients itself
        Install, // every start installs this process's ServiceConfig for the new address
    };

    explicit LiveService(ClientConfig clientConfig = ClientConfig::Leave);
    ~LiveService();
    LiveService(const LiveService&) = delete;
    LiveService& operator=(const LiveService&) = delete;

    // Whether this build knows the service binary.
    static bool available();

    // Starts (or starts again, on the same data) and waits for the "listening on" line; false with
    // the reason (and the service's log) in error() when it does not come.
    bool start(const QStringList& extraArguments = {});
    // SIGKILL: the service stops at once, in the middle of whatever it does.
    void kill();
    // SIGTERM, then waits for the end.
    void stop();
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    // "http://127.0.0.1:PORT/"
    const QString& baseUrl() const { return m_baseUrl; }
    QString secretFile() const;
    // The service's SQLite store in its data folder (tests change it to stage what the service
    // would do over time, as dropping sign-in tokens).
    QString storeFile() const { return dataPath() + QStringLiteral("/kavira.db"); }
    QString secret() const;

    // Runs a client program (kavira-cli) as another machine whose home is home, against this
    // service, with masterPassword and the extra variables. Its exit code (-1: it did not end
    // within a minute); output receives what it wrote to standard output; a failure's standard
    // error goes to the test's log.
    int runClient(const QString& program, const QString& home, const QString& masterPassword,
                  const QStringList& arguments, QString* output = nullptr,
                  const QMap<QString, QString>& extra = {}) const;
    // The code of the newest activation mail to address in the outbox; empty when there is none.
    QString activationCode(const QString& address) const;
    const QString& error() const { return m_error; }

    // "METHOD /path STATUS" of every request served since the last call.
    QStringList takeRequests();
    // The attachment files held for the account: file name -> bytes.
    QMap<QString, QByteArray> heldFiles(const QString& userGuid) const;

private:
    QString dataPath() const { return m_dataDir.filePath(QStringLiteral("data")); }
    QString logPath() const { return m_dataDir.filePath(QStringLiteral("service.log")); }

    ClientConfig m_clientConfig;
    QTemporaryDir m_dataDir;
    QProcess m_process;
    QString m_baseUrl;
    QString m_error;
    qint64 m_logOffset = 0;
};

} // namespace kavira::test
