#pragma once

#include <string>

namespace kavira::service {

// Wall-clock time in seconds since the Unix epoch. Tests may shift it: when the environment variable
// KAVIRA_SERVICE_TEST_CLOCK_FILE names a file, the number of seconds written in that file is added to
// every reading, so expiry and rate limits can be tested without sleeping.
class ServiceClock
{
public:
    ServiceClock();
    explicit ServiceClock(std::string offsetFile);

    double now() const;
    bool isShifted() const { return !m_offsetFile.empty(); }

private:
    std::string m_offsetFile;
};

} // namespace kavira::service
