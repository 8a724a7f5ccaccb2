#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kavira::test {

// The real kavira-service binary as a child process: started with --data-dir and --listen 127.0.0.1:0,
// its port read from the "listening on" line, its log (standard error) kept in a file.
class ServiceProcess
{
public:
    struct Exit
    {
        int code = -1;
        std::string output; // standard output
        std::string log;    // standard error
    };

    ServiceProcess(std::filesystem::path dataDir, std::filesystem::path logFile);
    ~ServiceProcess();

    // Starts and waits for the listening line; throws std::runtime_error with the log when none comes.
    void start(const std::vector<std::string>& extraArguments = {},
               const std::map<std::string, std::string>& env = {});
    // SIGTERM, then waits; gives the exit code.
    int stop();
    bool running() const { return m_pid > 0; }
    void signal(int number) const;

    const std::string& listeningLine() const { return m_listeningLine; }
    int port() const { return m_port; }
    std::string log() const;

    // Runs the binary with exactly these arguments until it exits (for refusals to start).
    static Exit runToExit(const std::vector<std::string>& arguments, const std::filesystem::path& scratch);

private:
    std::filesystem::path m_dataDir;
    std::filesystem::path m_logFile;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_listeningLine;
};

} // namespace kavira::test
