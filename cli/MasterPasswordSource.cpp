/*
 * Gets the master password from the environment, or else from the controlling terminal, and
 * refuses an empty one with UsageError. Both public methods look at the variable first, so a
 * script that sets it is never prompted.
 */
#include "MasterPasswordSource.h"

#include "UsageError.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kavira::cli {

namespace {

const char kVariable[] = "KAVIRA_MASTER_PASSWORD";

// Reads one line from the terminal with echo off; the terminal is restored whatever happens.
QString readFromTerminal(const char* prompt)
{
    // Opening /dev/tty instead of using standard input lets the prompt work when input or output
    // is redirected.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) {
        throw UsageError(std::string("no master password: set ") + kVariable + " or run in a terminal");
    }
    termios saved{};
    const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the Enter key, so later output starts on a new line.
        silent.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &silent);
    }
    [[maybe_unused]] const ssize_t shown = ::write(tty, prompt, std::strlen(prompt));
    QByteArray line;
    char c = 0;
    // End of input or a read error also ends the line; what was typed so far is kept.
    while (::read(tty, &c, 1) == 1 && c != '\n') {
        line.append(c);
    }
    if (isTerminal) {
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    }
    ::close(tty);
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    const QString password = QString::fromUtf8(line);
    line.fill('\0');
    return password;
}

void requireNonEmpty(const QString& password)
{
    if (password.isEmpty()) {
        throw UsageError("the master password must not be empty");
    }
}

} // namespace

QString MasterPasswordSource::read(const char* prompt)
{
    // A variable that is set but empty is an error and does not lead to the prompt.
    if (const char* value = std::getenv(kVariable)) {
        const QString password = QString::fromUtf8(value);
        requireNonEmpty(password);
        return password;
    }
    const QString password = readFromTerminal(prompt);
    requireNonEmpty(password);
    return password;
}

QString MasterPasswordSource::readRepeated(QString* repeated)
{
    if (std::getenv(kVariable)) {
        const QString password = read("");
        *repeated = password;
        return password;
    }
    // Only the first entry is checked for emptiness; createAccount() hands both to
    // accountInputProblem().
    const QString password = read("Master password: ");
    *repeated = readFromTerminal("Repeat the master password: ");
    return password;
}

} // namespace kavira::cli
