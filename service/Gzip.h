#pragma once

#include <string>
#include <string_view>

namespace kavira::service {

// gzip (RFC 1952) of a whole buffer: at level 6 for replies built once and served many times, at level 1
// for replies built for one request (about 5% larger, several times faster).
class Gzip
{
public:
    static constexpr int Cached = 6;
    static constexpr int Fast = 1;

    static std::string compress(std::string_view data, int level = Cached);
};

} // namespace kavira::service
