/*
 * Reads the system clock in seconds and, when an offset file is named, adds the number found
 * there; the file is opened again at each reading, so a new offset applies without a restart.
 */
#include "ServiceClock.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace kavira::service {

namespace {
std::string offsetFileFromEnvironment()
{
    const char* value = std::getenv("KAVIRA_SERVICE_TEST_CLOCK_FILE");
    return value ? std::string(value) : std::string();
}
} // namespace

ServiceClock::ServiceClock() : m_offsetFile(offsetFileFromEnvironment()) {}

ServiceClock::ServiceClock(std::string offsetFile) : m_offsetFile(std::move(offsetFile)) {}

double ServiceClock::now() const
{
    using namespace std::chrono;
    const double real = duration<double>(system_clock::now().time_since_epoch()).count();
    if (m_offsetFile.empty()) {
        return real;
    }
    std::ifstream in(m_offsetFile);
    double offset = 0;
    // A missing file or one without a leading number leaves the time unshifted.
    if (in >> offset) {
        return real + offset;
    }
    return real;
}

} // namespace kavira::service
