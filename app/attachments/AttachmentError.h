#pragma once

#include <stdexcept>
#include <string>

namespace kavira {

// An attachment file could not be named, read, written or deleted.
class AttachmentError : public std::runtime_error
{
public:
    explicit AttachmentError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace kavira
