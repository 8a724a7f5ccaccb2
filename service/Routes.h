#pragma once

#include "Accounts.h"
#include "AttachmentStore.h"
#include "AttachmentUploads.h"
#include "FileStore.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "Records.h"
#include "RequestParams.h"
#include "ServiceClock.h"
#include "ServiceStore.h"
#include "Signing.h"
#include "Tokens.h"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kavira::service {

// The service's HTTP surface: every path of the client's protocol with the body each one takes and the
// largest it may be, the checks of signed requests (SIGN, then "ts" within 300 seconds of the service's
// clock), the reply envelopes, the attachment downloads and the error replies. Independent of the HTTP
// library: HttpConnection reads requests and writes what these functions answer.
class Routes
{
public:
    static constexpr double MaxClockSkew = 300;
    // Bodies of requests that carry a few short values, or none.
    static constexpr std::uint64_t SmallBodyLimit = 64 * 1024;
    // Bodies of folder and entry uploads: a whole vault of records in one form.
    static constexpr std::uint64_t RecordBodyLimit = 32ull * 1024 * 1024;
    // Besides the file itself, an upload form holds its text parts and delimiters.
    static constexpr std::uint64_t UploadFormOverhead = 1024 * 1024;

    enum class BodyKind
    {
        Ignored, // read and dropped
        Form,    // text values in memory (FormBody)
        Upload,  // text values and one file streamed to disk (UploadBody)
    };

    struct Route
    {
        std::string method;
        std::string path;
        bool prefix = false; // path is a prefix ("/upload/")
        BodyKind body = BodyKind::Ignored;
        std::uint64_t bodyLimit = SmallBodyLimit;
        std::string tooLargeMessage;
        std::function<HttpResponse(const HttpRequest&)> handler;
    };

    struct Parts
    {
        ServiceStore& store;
        const Signing& signing;
        Accounts& accounts;
        Tokens& tokens;
        Records& records;
        AttachmentUploads& uploads;
        const FileStore& files; // uploads being received
        AttachmentStore& attachments;
        const ServiceClock& clock;
        nlohmann::ordered_json versionInfo;
    };

    explicit Routes(Parts parts);
    Routes(const Routes&) = delete;
    Routes& operator=(const Routes&) = delete;

    // The route of a method and a percent-decoded path; null when there is none (HTTP 404).
    const Route* match(std::string_view method, std::string_view path) const;
    // The collector of the route's body.
    std::unique_ptr<RequestBody> bodyFor(const Route& route, const HttpRequest& request) const;
    // Called when the body asks for it (RequestBody::wantsCheck), on a worker thread.
    void check(const Route& route, const HttpRequest& request, RequestBody& body) const;
    // Runs the route's handler (on a worker thread). Never throws: refusals become envelopes, a full disk
    // a clear refusal, anything else HTTP 500.
    HttpResponse handle(const Route* route, const HttpRequest& request) const;
    // The reply to a request the HTTP layer refused itself (400, 404, 413, 414, 415, 417, 431, 501, 503).
    HttpResponse errorReply(int status, const Route* route = nullptr) const;

    // Download paths name the account's unguessable folder; the log keeps only the file name.
    static std::string loggedPath(const std::string& path);

private:
    using SignedHandler = std::function<HttpResponse(const RequestParams&, const HttpRequest&)>;

    void add(std::string method, std::string path, BodyKind body, std::uint64_t limit, SignedHandler handler);
    void checkSignature(const RequestParams& params, const HttpRequest& request) const;
    HttpResponse download(const HttpRequest& request) const;

    Parts m_parts;
    std::vector<Route> m_routes;
};

} // namespace kavira::service
