#include "EmailAddress.h"

namespace kavira::service {

bool EmailAddress::isAcceptable(const std::string& address)
{
    if (address.size() < 3 || address.size() > 254) {
        return false;
    }
    const auto at = address.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == address.size()) {
        return false;
    }
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        // No controls (line breaks would forge mail headers), no angle brackets (they delimit SMTP paths).
        if (u < 0x20 || u == 0x7f || c == '<' || c == '>') {
            return false;
        }
    }
    return address.find(' ', at) == std::string::npos;
}

std::string EmailAddress::key(const std::string& address)
{
    std::string key = address;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

} // namespace kavira::service
