/*
 * Builds each log line completely in memory and then hands it to emit(), which writes it to
 * standard error under one lock, so that lines from different threads do not mix. access() and
 * write() both start with appendTimestamp() and pass the caller's text through appendPrintable(),
 * which keeps a message on a single line.
 */
#include "ServiceLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace kavira::service {

namespace {
// A local static is created at its first use, so logging also works while other static objects are
// still being initialised.
std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

// "2026-12-16T02:30:00.123Z": the text up to the seconds is made once a second per thread, since every
// request writes a line.
void appendTimestamp(std::string& out)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // One copy per thread needs no lock. The start value -1 differs from the present time, so a
    // thread's first line fills the text.
    thread_local std::time_t madeFor = -1;
    thread_local char made[64];
    if (seconds != madeFor) {
        std::tm parts{};
        gmtime_r(&seconds, &parts);
        std::snprintf(made, sizeof made, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
        madeFor = seconds;
    }
    // The three digits are appended one by one to keep leading zeros: 7 milliseconds become
    // ".007".
    const auto millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    out += made;
    out += '.';
    out += static_cast<char>('0' + millis / 100);
    out += static_cast<char>('0' + millis / 10 % 10);
    out += static_cast<char>('0' + millis % 10);
    out += 'Z';
}

// Control characters from outside input must not forge extra log lines.
void appendPrintable(std::string& out, std::string_view text)
{
    for (char c : text) {
        // Unsigned, so that UTF-8 bytes from 0x80 up are kept; as negative chars they would
        // compare below 0x20 and become question marks.
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
}

void emit(const std::string& line)
{
    std::lock_guard lock(logMutex());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
} // namespace

void ServiceLog::info(std::string_view message)
{
    write("INFO", message);
}
void ServiceLog::warning(std::string_view message)
{
    write("WARN", message);
}
void ServiceLog::error(std::string_view message)
{
    write("ERROR", message);
}

void ServiceLog::access(std::string_view method, std::string_view path, int status, double milliseconds,
                        std::string_view coding)
{
    std::string line;
    line.reserve(64 + method.size() + path.size());
    appendTimestamp(line);
    line += " ACCESS ";
    appendPrintable(line, method);
    line += ' ';
    appendPrintable(line, path);
    char tail[64];
    std::snprintf(tail, sizeof tail, " %d %.3fms", status, milliseconds);
    line += tail;
    if (!coding.empty()) {
        line += ' ';
        appendPrintable(line, coding);
    }
    line += '\n';
    emit(line);
}

void ServiceLog::write(std::string_view level, std::string_view message)
{
    std::string line;
    line.reserve(32 + level.size() + message.size());
    appendTimestamp(line);
    line += ' ';
    line += level;
    line += ' ';
    appendPrintable(line, message);
    line += '\n';
    emit(line);
}

} // namespace kavira::service
