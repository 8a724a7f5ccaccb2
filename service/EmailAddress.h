#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavira::service {

// Account addresses: checked loosely (the client checks the form) but strictly enough to be safe in mail
// headers and to be stored as text (well-formed UTF-8), and compared without regard to letter case.
class EmailAddress
{
public:
    static bool isAcceptable(const std::string& address);
    // Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing past
    // U+10FFFF.
    static bool isUtf8(std::string_view text);
    // The address in lower case: the account's unique key.
    static std::string key(const std::string& address);
};

} // namespace kavira::service
