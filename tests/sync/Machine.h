#pragma once

// One simulated computer: a home folder of its own (Documents with the attachment folder and the
// log, and the XDG data folder with the vault database) and its own sign-in token. The process acts
// as one machine at a time: use() closes the open vault and points HOME and the data folder at this
// machine's, so everything the core does afterwards happens on it.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kavira::test {

class Machine
{
public:
    explicit Machine(QString name);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const QString& name() const { return m_name; }

    // Makes this the machine the process acts as, signed in as user when it has a token.
    void use(const QString& user, const QString& password);
    // The sign-in succeeded on this machine: keeps its token.
    void signedIn(const QString& token) { m_token = token; }
    const QString& token() const { return m_token; }
    bool isCurrent() const { return s_current == this; }
    // No machine is current (at the end of a test).
    static void leaveAll();

    // Valid once the machine was used.
    const QString& databasePath() const { return m_databasePath; }
    const QString& userDirectory() const { return m_userDirectory; }
    QString home() const { return m_home.path(); }
    // The "sync error" lines of this machine's file log so far.
    QStringList syncErrorLines() const;

private:
    QString m_name;
    QTemporaryDir m_home;
    QString m_token;
    QString m_databasePath;
    QString m_userDirectory;

    static inline Machine* s_current = nullptr;
};

} // namespace kavira::test
