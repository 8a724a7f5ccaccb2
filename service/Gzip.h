#pragma once

#include <string>
#include <string_view>

namespace kavira::service {

// gzip (RFC 1952) of a whole buffer, for replies that are built once and served many times.
class Gzip
{
public:
    static std::string compress(std::string_view data);
};

} // namespace kavira::service
