// Starts or stops the test database server that a CTest run shares among its test programs:
//   postgres_test_cluster start STATE_FILE   a new server; its folder and port go into STATE_FILE
//   postgres_test_cluster stop STATE_FILE    stops that server, removes its folder and STATE_FILE
#include "PostgresCluster.h"

#include <filesystem>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    using kavira::test::PostgresCluster;
    if (argc != 3 || (std::string(argv[1]) != "start" && std::string(argv[1]) != "stop")) {
        std::cerr << "usage: postgres_test_cluster start|stop STATE_FILE\n";
        return 2;
    }
    const std::filesystem::path state = argv[2];
    try {
        if (std::string(argv[1]) == "start") {
            if (std::filesystem::exists(state)) {
                // Left by a run that was killed: end that server first.
                PostgresCluster::attach(state)->stop();
            }
            auto cluster = PostgresCluster::start();
            cluster->writeState(state);
            cluster->detach();
            std::cout << "test database server on 127.0.0.1:" << cluster->port() << "\n";
        } else if (std::filesystem::exists(state)) {
            PostgresCluster::attach(state)->stop();
            std::filesystem::remove(state);
        }
    } catch (const std::exception& e) {
        std::cerr << "postgres_test_cluster: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
