#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>

namespace kavira::test {

// A private PostgreSQL server for tests: a cluster made by initdb in a temporary folder, started by
// pg_ctl on a free loopback port (no socket file), trusting local connections, without fsync. As root
// it runs as the postgres user, which initdb requires. Each test gets a database of its own
// (createDatabase), so one cluster serves a whole test program.
//
// forTests() gives the cluster of this test program: the one CTest started for the run (its state file
// named by KAVIRA_TEST_POSTGRES_STATE) or, when the program runs on its own, one started on first use
// and stopped when the program ends, even when it ends by a crash (a guard process waits for that).
class PostgresCluster
{
public:
    // Starts a new cluster. Throws std::runtime_error (with the server's log) when it cannot.
    static std::unique_ptr<PostgresCluster> start();
    // The cluster of a state file written by writeState(); stop() with it ends that cluster.
    static std::unique_ptr<PostgresCluster> attach(const std::filesystem::path& stateFile);
    static PostgresCluster& forTests();
    // Whether this machine has the server programs at all.
    static bool available();

    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    int port() const { return m_port; }
    // A URL for the service (postgresql://...).
    std::string url(const std::string& database) const;
    // A new, empty database with a unique name; gives its name.
    std::string createDatabase();
    // Drops it, closing whatever connections are still open on it.
    void dropDatabase(const std::string& name);
    // Runs one SQL statement against a database and gives the first column of the first row ("" when no
    // row), for tests that look into the store.
    std::string query(const std::string& database, const std::string& sql) const;

    void writeState(const std::filesystem::path& stateFile) const;
    // Stops the server and removes its folder.
    void stop();
    // Keeps the server running after this object is gone (the state file owns it then).
    void detach() { m_owned = false; }

private:
    PostgresCluster() = default;
    void guardAgainstCrash();

    std::filesystem::path m_root;
    int m_port = 0;
    bool m_owned = true;
    int m_guardPipe = -1;
    pid_t m_guard = -1;
};

} // namespace kavira::test
