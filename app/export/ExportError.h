#pragma once

#include <stdexcept>
#include <string>

namespace kavira {

// The export cannot be completed: a folder that cannot be made, a value that does not decrypt, a
// file that cannot be written. The message says why, for the user.
class ExportError : public std::runtime_error
{
public:
    explicit ExportError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace kavira
