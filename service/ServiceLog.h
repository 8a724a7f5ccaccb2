#pragma once

#include <string>
#include <string_view>

namespace kavira::service {

// Diagnostic and access lines on standard error, one line each, safe to call from any thread.
// Callers never pass secrets, digests, tokens or codes (the outbox mailer's code line is the one exception).
class ServiceLog
{
public:
    static void info(std::string_view message);
    static void warning(std::string_view message);
    static void error(std::string_view message);
    // "METHOD PATH STATUS DURATIONms", then the reply's content coding when it has one ("gzip").
    static void access(std::string_view method, std::string_view path, int status, double milliseconds,
                       std::string_view coding = {});

private:
    static void write(std::string_view level, std::string_view message);
};

} // namespace kavira::service
