/*
 * Runs a disposable PostgreSQL server on the loopback address and creates databases in it for
 * tests. forTests() gives the whole process one cluster: it attaches to a server described in a
 * state file, as writeState() writes it, or starts its own and adds a guard process. How a cluster
 * ends depends on its origin: an attached one is left running, a guarded one is ended by the guard
 * when its pipe closes, and an owned one without a guard goes through stop(). SQL sent by this
 * class passes through execute(), which opens a new connection for each call.
 */
#include "PostgresCluster.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <libpq-fe.h>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kavira::test {

namespace fs = std::filesystem;

namespace {
// The newest installed server's programs (Debian keeps them out of PATH).
fs::path serverBinDir()
{
    fs::path best;
    // With an error code, a missing folder gives an empty loop instead of an exception, and the
    // result is an empty path.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        // Versions are compared as numbers, since as text "9" would beat "15". Folders without
        // initdb are passed over, such as those holding only client programs.
        if (fs::exists(entry.path() / "bin" / "initdb") &&
            (best.empty() ||
             std::stoi(entry.path().filename().string()) > std::stoi(best.filename().string()))) {
            best = entry.path();
        }
    }
    return best.empty() ? best : best / "bin";
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// The server refuses to run as root: the programs run as the postgres user then.
std::vector<std::string> asServerUser(std::vector<std::string> command)
{
    if (runningAsRoot()) {
        // The "--" ends runuser's own options, so that -D and the like reach the program.
        command.insert(command.begin(), {"runuser", "-u", "postgres", "--"});
    }
    return command;
}

// The pointers lead into the strings of command, which must stay alive and unchanged while the
// result is in use. execvp() needs the closing null.
std::vector<char*> argvOf(std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (auto& part : command) {
        argv.push_back(part.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Runs a command with its output appended to logFile; gives its exit status.
int run(std::vector<std::string> command, const fs::path& logFile)
{
    // Built before the fork, so that the child only opens files and executes.
    std::vector<char*> argv = argvOf(command);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        // Opened before runuser changes the user, so the postgres user needs no right to the file.
        // The original descriptor closes on exec while its copies on 1 and 2 stay open.
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // An empty standard input keeps a program from waiting for someone to type.
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal may interrupt the wait without the child having ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1 and a program that could not be executed gives 127, so
    // callers need only test for 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binds to port 0, which makes the system pick a free port, reads the number back and releases it
// for the server. Nothing reserves it afterwards, which is why start() makes several attempts.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    if (port == 0) {
        throw std::runtime_error("no free loopback port for the test database server");
    }
    return port;
}

// One statement on the "postgres" maintenance database or another; throws with the server's message.
std::string execute(int port, const std::string& database, const std::string& sql)
{
    // Carries no password, because initdb sets up the cluster with trust authentication.
    const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(port) +
                                 " user=kavira dbname=" + database + " connect_timeout=10";
    PGconn* connection = PQconnectdb(conninfo.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        // Copied first, as the text belongs to the connection that PQfinish() frees. A failed
        // connection has to be freed too.
        const std::string message = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error("cannot reach the test database server: " + message);
    }
    PGresult* result = PQexec(connection, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    std::string value;
    // Only the first column of the first row is returned; no rows and an SQL NULL both give an
    // empty string.
    if (status == PGRES_TUPLES_OK && PQntuples(result) > 0) {
        value = PQgetvalue(result, 0, 0);
    }
    // Taken before PQclear() frees it, so that everything is released by the time of the throw.
    const std::string message = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(connection);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw std::runtime_error("\"" + sql + "\" failed: " + message);
    }
    return value;
}
} // namespace

bool PostgresCluster::available()
{
    // As root the postgres account is needed too, since the server programs run under it.
    return !serverBinDir().empty() && (!runningAsRoot() || ::getpwnam("postgres") != nullptr);
}

std::unique_ptr<PostgresCluster> PostgresCluster::start()
{
    const fs::path bin = serverBinDir();
    if (bin.empty()) {
        throw std::runtime_error("PostgreSQL's server programs are not installed (scripts/setup installs "
                                 "postgresql-15)");
    }
    std::string pattern = (fs::temp_directory_path() / "kavira-postgres-XXXXXX").string();
    // mkdtemp() replaces the XXXXXX in place, so pattern holds the real path from here on.
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a folder for the test database server");
    }
    std::unique_ptr<PostgresCluster> cluster(new PostgresCluster);
    cluster->m_root = pattern;
    if (runningAsRoot()) {
        const passwd* user = ::getpwnam("postgres");
        // The new folder is open to its owner only, so without this the postgres user could not
        // enter it.
        if (!user || ::chown(pattern.c_str(), user->pw_uid, user->pw_gid) != 0) {
            throw std::runtime_error("cannot hand the test database folder to the postgres user");
        }
    }
    const fs::path data = cluster->m_root / "data";
    const fs::path log = cluster->m_root / "server.log";
    const fs::path setupLog = fs::temp_directory_path() / (fs::path(pattern).filename().string() + ".log");
    // The user kavira created here is the one execute() and url() connect as. The C locale makes
    // sorting the same on every machine, and skipping the sync is acceptable for data that is
    // thrown away.
    if (run(asServerUser({(bin / "initdb").string(), "-D", data.string(), "-U", "kavira", "--auth=trust",
                          "-E", "UTF8", "--locale=C", "--no-sync"}),
            setupLog) != 0) {
        const std::string output = readFile(setupLog);
        fs::remove(setupLog);
        throw std::runtime_error("initdb failed:\n" + output);
    }
    // A port found free can be taken before the server binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = freeLoopbackPort();
        // Turns off the writes that protect data against a system crash, to gain speed. With no
        // socket folder the server is reachable only through TCP on 127.0.0.1.
        const std::string options = "-p " + std::to_string(port) +
                                    " -c listen_addresses=127.0.0.1 -c unix_socket_directories=''"
                                    " -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
                                    " -c max_connections=400";
        // With -w pg_ctl returns once the server is ready or 60 seconds have passed, so the port
        // can be used right after success. Any failure, not just a taken port, uses up one
        // attempt.
        if (run(asServerUser({(bin / "pg_ctl").string(), "-D", data.string(), "-l", log.string(), "-w", "-t",
                              "60", "-o", options, "start"}),
                setupLog) == 0) {
            cluster->m_port = port;
            fs::remove(setupLog);
            return cluster;
        }
    }
    // Joins pg_ctl's output from all attempts with the server's own log, read while the cluster's
    // folder still exists.
    const std::string output = readFile(setupLog) + readFile(log);
    fs::remove(setupLog);
    throw std::runtime_error("the test database server did not start:\n" + output);
}

std::unique_ptr<PostgresCluster> PostgresCluster::attach(const fs::path& stateFile)
{
    std::ifstream in(stateFile);
    std::string root;
    int port = 0;
    // Expects the folder on the first line and the port on the second. Reading a whole line allows
    // spaces in the path.
    if (!std::getline(in, root) || !(in >> port) || root.empty() || port <= 0) {
        throw std::runtime_error("no test database server is described in " + stateFile.string());
    }
    std::unique_ptr<PostgresCluster> cluster(new PostgresCluster);
    cluster->m_root = root;
    cluster->m_port = port;
    // The destructor must not stop a server that other processes may be using.
    cluster->m_owned = false;
    return cluster;
}

PostgresCluster& PostgresCluster::forTests()
{
    // Lives until the process exits normally, and its destructor then ends the server. If starting
    // throws, it stays empty and the next call tries again.
    static std::unique_ptr<PostgresCluster> cluster;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!cluster) {
        const char* state = std::getenv("KAVIRA_TEST_POSTGRES_STATE");
        // An unset or empty variable, or a path that does not exist, leads to a server of this
        // process's own.
        if (state && *state && fs::exists(state)) {
            cluster = attach(state);
        } else {
            cluster = start();
            cluster->guardAgainstCrash();
        }
    }
    return *cluster;
}

void PostgresCluster::guardAgainstCrash()
{
    int fds[2];
    // The parent keeps the write end and the guard reads the other. The system closes the write
    // end however the parent dies, even by SIGKILL. O_CLOEXEC keeps programs the parent executes
    // later from holding it open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    // Everything the guard will run, built before the fork.
    std::vector<std::string> stop =
        asServerUser({(serverBinDir() / "pg_ctl").string(), "-D", (m_root / "data").string(), "-m",
                      "immediate", "-w", "stop"});
    std::vector<std::string> remove = {"rm", "-rf", m_root.string()};
    // After a fork in a process with several threads, the child must not allocate memory: another
    // thread may have held the heap's lock at that moment.
    std::vector<char*> stopArgv = argvOf(stop);
    std::vector<char*> removeArgv = argvOf(remove);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (pid == 0) {
        // Its own session, so a signal to the test's process group does not take the guard along.
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // The guard's own copy of the write end must go, or its read would never see the end of
        // the pipe. Closing the others keeps it from holding the test's files and pipes open.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != fds[0]) {
                ::close(fd);
            }
        }
        char byte;
        // Nothing is ever written to the pipe, so the read blocks until the parent is gone and
        // then returns 0. Only an interrupted read is repeated.
        while (::read(fds[0], &byte, 1) != 0 && errno == EINTR) {
        }
        // One after the other: the server has to be down before its folder is deleted. Each
        // command gets its own child, since exec would replace the guard.
        for (char** argv : {stopArgv.data(), removeArgv.data()}) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::execvp(argv[0], argv);
                ::_exit(127);
            }
            int status = 0;
            if (child > 0) {
                ::waitpid(child, &status, 0);
            }
        }
        ::_exit(0);
    }
    ::close(fds[0]);
    m_guardPipe = fds[1];
    m_guard = pid;
}

PostgresCluster::~PostgresCluster()
{
    if (m_guard > 0) {
        // The guard stops the server as soon as its pipe closes.
        ::close(m_guardPipe);
        // Waiting for the guard means that the server is stopped and the removal has run before
        // the destructor returns.
        int status = 0;
        ::waitpid(m_guard, &status, 0);
    } else if (m_owned) {
        stop();
    }
}

std::string PostgresCluster::url(const std::string& database) const
{
    return "postgresql://kavira@127.0.0.1:" + std::to_string(m_port) + "/" + database;
}

std::string PostgresCluster::createDatabase()
{
    static std::atomic<int> counter{0};
    static const unsigned salt = std::random_device{}();
    // Gives names like test_4242_31337_1. The process id and the salt separate processes that
    // share one server, the counter separates calls within one. Lowercase letters, digits and
    // underscores need no quoting in SQL.
    const std::string name = "test_" + std::to_string(::getpid()) + "_" + std::to_string(salt % 100000) +
                             "_" + std::to_string(++counter);
    execute(m_port, "postgres", "CREATE DATABASE " + name);
    return name;
}

void PostgresCluster::dropDatabase(const std::string& name)
{
    // FORCE ends sessions still connected to the database, which would otherwise make the drop
    // fail. The name goes into the statement unquoted, so it should be one from createDatabase().
    execute(m_port, "postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

std::string PostgresCluster::query(const std::string& database, const std::string& sql) const
{
    return execute(m_port, database, sql);
}

void PostgresCluster::writeState(const fs::path& stateFile) const
{
    std::ofstream(stateFile) << m_root.string() << "\n" << m_port << "\n";
}

void PostgresCluster::stop()
{
    // The folder's path is cleared at the end, so a second call does nothing.
    if (m_root.empty()) {
        return;
    }
    // Kept outside the cluster's folder, which is about to be removed.
    const fs::path log = fs::temp_directory_path() / (m_root.filename().string() + "-stop.log");
    run(asServerUser({(serverBinDir() / "pg_ctl").string(), "-D", (m_root / "data").string(), "-m",
                      "immediate", "-w", "stop"}),
        log);
    // The removals report through this instead of throwing, because the destructor calls stop().
    std::error_code error;
    fs::remove(log, error);
    fs::remove_all(m_root, error);
    m_root.clear();
}

} // namespace kavira::test
