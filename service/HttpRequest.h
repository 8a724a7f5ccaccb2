#pragma once

#include "RequestBody.h"
#include "RequestParams.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kavira::service {

// One request as the routes see it, once its head and body have been read.
struct HttpRequest
{
    std::string method; // "GET", "POST" ("HEAD" is routed as "GET")
    std::string path;   // percent-decoded, without the query
    std::string query;  // as sent, without "?"
    std::string contentType;
    std::uint64_t contentLength = 0;   // as declared; 0 for chunked bodies
    std::string sign;                  // the SIGN header
    bool acceptsGzip = false;          // the client takes a gzipped reply
    std::string clientAddress;         // the TCP peer
    std::unique_ptr<RequestBody> body; // what the route chose to collect (may be null)
};

} // namespace kavira::service
