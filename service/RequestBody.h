#pragma once

#include <string_view>

namespace kavira::service {

// Where the body of a request goes while it arrives, already freed of its transfer and content
// codings. Whatever a handler should answer (a malformed form, a file too large) is kept for it while
// the rest of the body is still read, so the connection can serve its next request.
class RequestBody
{
public:
    virtual ~RequestBody() = default;

    virtual void write(std::string_view data) = 0;
    // The whole body has arrived.
    virtual void finish() = 0;

    // True when the body has reached a point where a handler should look at it before more is read
    // (an upload's sign-in fields before its file); the connection then calls the route's check.
    virtual bool wantsCheck() const { return false; }
};

} // namespace kavira::service
