#include "ServiceLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace kavira::service {

namespace {
std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string utcTimestamp()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// Control characters from outside input must not forge extra log lines.
std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
    return out;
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

void ServiceLog::access(std::string_view method, std::string_view path, int status, double milliseconds)
{
    char tail[64];
    std::snprintf(tail, sizeof tail, " %d %.3fms", status, milliseconds);
    write("ACCESS", printable(method) + " " + printable(path) + tail);
}

void ServiceLog::write(std::string_view level, std::string_view message)
{
    const std::string line = utcTimestamp() + " " + std::string(level) + " " + printable(message) + "\n";
    std::lock_guard lock(logMutex());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace kavira::service
