#pragma once

#include <stdexcept>
#include <string>

namespace kavira {

// A server reply whose body or fields do not have the form the client expects (not a JSON object,
// "status" not an integer, ...). Ends the operation that read it.
class ReplyFormatError : public std::runtime_error
{
public:
    explicit ReplyFormatError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace kavira
