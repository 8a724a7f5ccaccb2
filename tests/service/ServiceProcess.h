#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kavira::test {

// The real kavira-service binary as a child process: started with --data-dir and --listen 127.0.0.1:0,
// its port read from the "listening on" line, its log (standard error) kept in a file. The tests'
// build with crash points (kavira-service-test-hooks) can be started instead.
class ServiceProcess
{
public:
    struct Exit
    {
        int code = -1;
        std::string output; // standard output
        std::string log;    // standard error
    };

    static inline const std::string InstalledBinary = KAVIRA_SERVICE_BINARY;
    static inline const std::string TestHooksBinary = KAVIRA_SERVICE_TEST_HOOKS_BINARY;

    ServiceProcess(std::filesystem::path dataDir, std::filesystem::path logFile,
                   std::string binary = InstalledBinary);
    ~ServiceProcess();

    // Starts and waits for the listening line; throws std::runtime_error with the log when none comes.
    void start(const std::vector<std::string>& extraArguments = {},
               const std::map<std::string, std::string>& env = {});
    // SIGTERM, then waits; gives the exit code.
    int stop();
    bool running() const { return m_pid > 0; }
    void signal(int number) const;
    // Waits up to timeout for the process to end; its exit code (128 + signal when killed), or
    // nothing while it still runs.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);

    // Resident memory from /proc: now, and the peak since the last resetPeakMemory().
    std::uint64_t residentBytes() const;
    std::uint64_t peakResidentBytes() const;
    void resetPeakMemory() const;

    const std::string& listeningLine() const { return m_listeningLine; }
    int port() const { return m_port; }
    std::string log() const;

    // Runs the binary with exactly these arguments until it exits (for refusals to start).
    static Exit runToExit(const std::vector<std::string>& arguments, const std::filesystem::path& scratch);

private:
    std::uint64_t statusValue(const std::string& key) const;

    std::filesystem::path m_dataDir;
    std::filesystem::path m_logFile;
    std::string m_binary;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_listeningLine;
};

} // namespace kavira::test
