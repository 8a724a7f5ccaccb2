#pragma once

#include <string>
#include <string_view>

namespace kavira::service {

// Percent-decoding of URL paths and of form-encoded (application/x-www-form-urlencoded) values.
class UrlEncoding
{
public:
    // "%XX" becomes the byte XX; an escape that is not two hex digits stays as it is. In form values a
    // "+" is a space.
    static std::string decode(std::string_view text, bool plusIsSpace);
};

} // namespace kavira::service
