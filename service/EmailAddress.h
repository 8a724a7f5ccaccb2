#pragma once

#include <optional>
#include <string>

namespace kavira::service {

// Account addresses: checked loosely (the client checks the form) but strictly enough to be safe in mail
// headers, and compared without regard to letter case.
class EmailAddress
{
public:
    static bool isAcceptable(const std::string& address);
    // The address in lower case: the account's unique key.
    static std::string key(const std::string& address);
};

} // namespace kavira::service
