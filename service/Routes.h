#pragma once

#include "Accounts.h"
#include "AttachmentUploads.h"
#include "FileStore.h"
#include "Records.h"
#include "RequestParams.h"
#include "ServiceClock.h"
#include "ServiceStore.h"
#include "Signing.h"
#include "Tokens.h"

#include <cstdint>
#include <functional>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace kavira::service {

// The service's HTTP surface: every path of the client's protocol, the checks of signed requests
// (SIGN, then "ts" within 300 seconds of the service's clock), the reply envelopes, the attachment
// downloads, the error replies and the access log.
class Routes
{
public:
    static constexpr double MaxClockSkew = 300;

    struct Parts
    {
        ServiceStore& store;
        const Signing& signing;
        Accounts& accounts;
        Tokens& tokens;
        Records& records;
        AttachmentUploads& uploads;
        const FileStore& files;
        const ServiceClock& clock;
        nlohmann::ordered_json versionInfo;
        std::uint64_t payloadLimit; // largest request body cpp-httplib reads
    };

    explicit Routes(Parts parts);

    void install(httplib::Server& server);

private:
    using SignedHandler =
        std::function<void(const RequestParams&, const httplib::Request&, httplib::Response&)>;

    httplib::Server::Handler signedRequest(bool fromQuery, SignedHandler handler) const;
    void checkSignature(const RequestParams& params, const httplib::Request& request) const;
    void download(const httplib::Request& request, httplib::Response& response) const;

    Parts m_parts;
};

} // namespace kavira::service
