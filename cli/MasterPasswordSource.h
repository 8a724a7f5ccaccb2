#pragma once

#include <QString>

namespace kavira::cli {

// The master password: KAVIRA_MASTER_PASSWORD, or typed at the terminal without echo. Never an
// argument (the process list would show it).
class MasterPasswordSource
{
public:
    // Throws UsageError when neither the variable nor a terminal is there, or the text is empty.
    static QString read(const char* prompt);
    // For a new account: asked twice at the terminal; the variable serves for both.
    static QString readRepeated(QString* repeated);
};

} // namespace kavira::cli
