/*
 * Launches the service binary as a child process and follows it until it ends. start() takes the
 * port from the first line on the child's stdout, while stderr goes to a log file. m_pid is
 * positive only while a child is running or not yet reaped; each path that reaps it sets -1, so
 * that no later signal can hit a reused process id. runToExit() is apart from this state and
 * serves runs expected to end by themselves.
 */
#include "ServiceProcess.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace kavira::test {

namespace {
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

pid_t spawn(const std::string& binary, const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& env, int stdoutFd, int stderrFd)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Compares the name before '=', so a variable given in env replaces the inherited one
        // instead of appearing twice.
        if (!env.count(entry.substr(0, entry.find('=')))) {
            environment.push_back(entry);
        }
    }
    for (const auto& [name, value] : env) {
        environment.push_back(name + "=" + value);
    }
    // All allocation happens before fork(): in a program with threads, the child may call only
    // async-signal-safe functions until execve. The pointers lead into binary, arguments and
    // environment, which must not change from here on.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The descriptors passed in are close-on-exec; the copies dup2 makes are not, so only
        // stdout and stderr reach the service.
        dup2(stdoutFd, STDOUT_FILENO);
        dup2(stderrFd, STDERR_FILENO);
        execve(binary.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. _exit leaves alone the stdio buffers and exit handlers
        // copied from the test program, and 127 is the shell's code for a command it cannot run.
        _exit(127);
    }
    return pid;
}

int reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal may interrupt the wait; only other errors give up.
        if (errno != EINTR) {
            return -1;
        }
    }
    // An end by signal is told apart as a shell does it: SIGKILL gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
} // namespace

ServiceProcess::ServiceProcess(std::filesystem::path dataDir, std::filesystem::path logFile,
                               std::string binary)
    : m_dataDir(std::move(dataDir)), m_logFile(std::move(logFile)), m_binary(std::move(binary))
{}

ServiceProcess::~ServiceProcess()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        // Without the wait the killed child would remain as a zombie.
        reap(m_pid);
    }
}

void ServiceProcess::start(const std::vector<std::string>& extraArguments,
                           const std::map<std::string, std::string>& env)
{
    // Port 0 lets the kernel pick a free port, so instances do not collide; the real port comes
    // from the line read below.
    std::vector<std::string> arguments = {"--data-dir", m_dataDir.string(), "--listen", "127.0.0.1:0"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const int logFd = open(m_logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    m_pid = spawn(m_binary, arguments, env, pipeFds[1], logFd);
    // The parent must give up its copy of the write end. Otherwise read() would not see the end of
    // the pipe when the service dies early, and the loop would wait out its 30 seconds.
    close(pipeFds[1]);
    close(logFd);

    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{pipeFds[0], POLLIN, 0};
        // Waits in steps of 200 ms so the deadline is checked even when nothing arrives.
        if (poll(&entry, 1, 200) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        // The line may come in pieces, or with more text after it; only what precedes the first
        // line break is used.
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    std::smatch match;
    const std::string first = line.substr(0, line.find('\n'));
    if (!std::regex_match(first, match, std::regex(R"(listening on https?://127\.0\.0\.1:(\d+)/)"))) {
        kill(m_pid, SIGKILL);
        reap(m_pid);
        m_pid = -1;
        throw std::runtime_error("kavira-service did not start; output \"" + line + "\", log:\n" + log());
    }
    m_listeningLine = first;
    m_port = std::stoi(match[1]);
}

int ServiceProcess::stop()
{
    if (m_pid <= 0) {
        return -1;
    }
    // Asks for an orderly end and then waits without a time limit; the code returned is the
    // service's own exit code, or 128 plus the signal.
    kill(m_pid, SIGTERM);
    const int code = reap(m_pid);
    m_pid = -1;
    return code;
}

void ServiceProcess::signal(int number) const
{
    if (m_pid > 0) {
        kill(m_pid, number);
    }
}

std::optional<int> ServiceProcess::waitExit(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0) {
        // The same result as for a timeout, so nullopt alone does not say that the process still
        // runs.
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The check comes before the deadline, so a zero timeout still looks once.
    do {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::uint64_t ServiceProcess::statusValue(const std::string& key) const
{
    std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The colon makes the whole key match. For "VmRSS:  1234 kB" stoull skips the blanks and
        // stops after the digits, giving 1234 * 1024 = 1263616. A missing process or key gives 0.
        if (line.rfind(key + ":", 0) == 0) {
            return std::stoull(line.substr(key.size() + 1)) * 1024; // kB
        }
    }
    return 0;
}

std::uint64_t ServiceProcess::residentBytes() const
{
    return statusValue("VmRSS");
}

std::uint64_t ServiceProcess::peakResidentBytes() const
{
    // The highest resident size so far, or since resetPeakMemory().
    return statusValue("VmHWM");
}

void ServiceProcess::resetPeakMemory() const
{
    // Linux: writing 5 to clear_refs resets the peak resident size to the current one.
    std::ofstream("/proc/" + std::to_string(m_pid) + "/clear_refs") << "5";
}

std::string ServiceProcess::log() const
{
    return readFile(m_logFile);
}

ServiceProcess::Exit ServiceProcess::runToExit(const std::vector<std::string>& arguments,
                                               const std::filesystem::path& scratch)
{
    const auto out = scratch / "run.out";
    const auto err = scratch / "run.err";
    // Truncated, unlike the log of start(), so the result holds this run's output alone.
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = spawn(InstalledBinary, arguments, {}, outFd, errFd);
    close(outFd);
    close(errFd);
    // A service that unexpectedly starts must not hang the test.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        // Polled 100 times with 100 ms between, about ten seconds in all.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return Exit{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), readFile(out),
                        readFile(err)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    reap(pid);
    // -1 marks a run that had to be killed; a process that ended by itself gives 0 or more.
    return Exit{-1, readFile(out), readFile(err)};
}

} // namespace kavira::test
