#pragma once

#include <stdexcept>

namespace kavira {

// An operation that needs the signed-in user (the vault, the master password) ran without one.
class NotSignedIn : public std::runtime_error
{
public:
    NotSignedIn() : std::runtime_error("no user is signed in") {}
};

} // namespace kavira
