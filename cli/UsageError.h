#pragma once

#include <stdexcept>
#include <string>

namespace kavira::cli {

// The command line (or what it needs from the environment) cannot be used; exit status 64.
class UsageError : public std::runtime_error
{
public:
    explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace kavira::cli
