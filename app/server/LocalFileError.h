#pragma once

#include <stdexcept>
#include <string>

namespace kavira {

// A local file of a transfer (the file to upload, the download's target) could not be read or
// written. A file error, not a transport failure: it reaches the caller as an exception.
class LocalFileError : public std::runtime_error
{
public:
    explicit LocalFileError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace kavira
