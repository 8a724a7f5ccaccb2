#pragma once

// The real kavira-service as a child process: --data-dir in a temporary folder, --listen
// 127.0.0.1:0, its address taken from the first line it prints, its secret from the data folder,
// activation codes from its outbox.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kavira::test {

class LiveService
{
public:
    LiveService();
    ~LiveService();
    LiveService(const LiveService&) = delete;
    LiveService& operator=(const LiveService&) = delete;

    // Whether this build knows the service binary.
    static bool available();

    // Starts the service and waits for its "listening on" line; false (with the reason in
    // error()) when it does not come.
    bool start();
    // SIGTERM, then waits for the end.
    void stop();

    // "http://127.0.0.1:PORT/"
    const QString& baseUrl() const { return m_baseUrl; }
    QString secretFile() const;
    QString secret() const;
    // The code of the newest activation mail to address in the outbox; empty when there is none.
    QString activationCode(const QString& address) const;
    const QString& error() const { return m_error; }

private:
    QTemporaryDir m_dataDir;
    QProcess m_process;
    QString m_baseUrl;
    QString m_error;
};

} // namespace kavira::test
