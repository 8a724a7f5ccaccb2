/*
 * Maps each method and path to a handler and turns the outcome into an HTTP reply. The constructor
 * fills the route table; match then finds a route, bodyFor supplies the receiver for its body,
 * check may judge an upload while it arrives, and handle runs the handler. Routes made through add
 * gather their parameters and pass the signature check before their handler runs, whereas the
 * upload, health and download routes are entered directly and skip it. Failures travel as
 * exceptions up to handle, which picks the reply.
 */
#include "Routes.h"

#include "ApiReply.h"
#include "FormBody.h"
#include "Gzip.h"
#include "Refusal.h"
#include "ServiceLog.h"
#include "StorageFull.h"
#include "UploadBody.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavira::service {

namespace {
using Json = nlohmann::ordered_json;

// Every reply body is a shared pointer to a constant string, so a response can hold cached or
// freshly built text alike without copying it.
HttpResponse envelope(int status, std::string body)
{
    HttpResponse response;
    response.status = status;
    response.contentType = ApiReply::ContentType;
    response.body = std::make_shared<const std::string>(std::move(body));
    return response;
}

HttpResponse accepted(const Json& data)
{
    return envelope(200, ApiReply::accepted(data));
}

// Record replies of a few hundred bytes and more shrink to about half: the client asks for gzip, and
// this runs on a worker thread, never on an I/O thread.
constexpr std::size_t GzipThreshold = 1024;

HttpResponse acceptedRecords(const Json& data, const HttpRequest& request)
{
    std::string body = ApiReply::accepted(data);
    HttpResponse response;
    response.contentType = ApiReply::ContentType;
    // A body of exactly GzipThreshold bytes is already compressed; a shorter one goes out plain
    // even when the client accepts gzip.
    if (request.acceptsGzip && body.size() >= GzipThreshold) {
        response.body = std::make_shared<const std::string>(Gzip::compress(body, Gzip::Fast));
        response.headers.emplace_back("Content-Encoding", "gzip");
    } else {
        response.body = std::make_shared<const std::string>(std::move(body));
    }
    // Sent with the plain form too: the same address can yield either form, and a cache between
    // must not hand the gzip one to a client that did not ask for it.
    response.headers.emplace_back("Vary", "Accept-Encoding");
    return response;
}

// Refusals travel as 200 replies: the client shows error_message only for replies it accepts at the HTTP
// level.
HttpResponse refused(ErrorCode code, const std::string& message, int status = 200)
{
    return envelope(status, ApiReply::refused(code, message));
}

// Refuses only a missing parameter; one given with an empty value passes. The result refers into
// params, which spares a copy of a large upload but must not outlive params.
const std::string& requiredParam(const RequestParams& params, const char* name)
{
    const std::string* value = params.find(name);
    if (!value) {
        throw Refusal(ErrorCode::BadRequest,
                      std::string("The request needs the parameter \"") + name + "\".");
    }
    return *value;
}

// Treats a missing parameter like an empty one, for callers that need not tell the two apart.
std::string valueOr(const RequestParams& params, const char* name)
{
    const std::string* value = params.find(name);
    return value ? *value : std::string();
}
} // namespace

Routes::Routes(Parts parts) : m_parts(std::move(parts))
{
    // Bound to the member, not to the constructor's argument, which has been moved from. The
    // handlers keep this reference, and some keep the this pointer, so the object must stay at its
    // address for as long as a handler can run.
    Parts& p = m_parts;
    add("GET", "/v2/api/apps/userLogin", BodyKind::Ignored, SmallBodyLimit,
        [&p](const RequestParams& params, const HttpRequest& request) {
            return accepted(
                p.accounts.signIn(params.get("email"), params.get("password"), request.clientAddress));
        });
    add("POST", "/v2/api/apps/userCreate", BodyKind::Form, SmallBodyLimit,
        [&p](const RequestParams& params, const HttpRequest& request) {
            return accepted(p.accounts.create(params.get("email"), params.get("password"), params.get("hit"),
                                              request.clientAddress));
        });
    add("POST", "/v2/api/apps/userActive", BodyKind::Form, SmallBodyLimit,
        [&p](const RequestParams& params, const HttpRequest& request) {
            return accepted(
                p.accounts.activate(params.get("email"), params.get("code"), request.clientAddress));
        });
    add("POST", "/v2/api/apps/versionInfo", BodyKind::Form, SmallBodyLimit,
        [&p](const RequestParams&, const HttpRequest&) { return accepted(p.versionInfo); });
    add("GET", "/v2/api/apps/dataBase", BodyKind::Ignored, SmallBodyLimit,
        [&p](const RequestParams& params, const HttpRequest& request) {
            // A failed sign-in leaves the handler as an exception, so the lines after it run only
            // with an authenticated account.
            const Account account = p.tokens.authenticate(params.get("email"), params.get("token"));
            const auto directory = p.records.directory(account);
            HttpResponse response;
            response.contentType = ApiReply::ContentType;
            // The cached reply is sent as it is, without a copy.
            if (request.acceptsGzip && !directory->gzipBody.empty()) {
                // This shared_ptr points at the string but shares ownership of the whole cached
                // directory. The text therefore stays alive until the response lets go of it, even
                // if the cache has replaced the entry by then.
                response.body = std::shared_ptr<const std::string>(directory, &directory->gzipBody);
                response.headers.emplace_back("Content-Encoding", "gzip");
            } else {
                response.body = std::shared_ptr<const std::string>(directory, &directory->body);
            }
            response.headers.emplace_back("Vary", "Accept-Encoding");
            return response;
        });
    add("GET", "/v2/api/apps/data", BodyKind::Ignored, SmallBodyLimit,
        [&p](const RequestParams& params, const HttpRequest& request) {
            const Account account = p.tokens.authenticate(params.get("email"), params.get("token"));
            // Either list may be left out, so a client can ask for folders alone or entries alone.
            return acceptedRecords(
                p.records.fetch(account, valueOr(params, "classes"), valueOr(params, "items")), request);
        });
    add("POST", "/v2/api/apps/dataClassUpload", BodyKind::Form, RecordBodyLimit,
        [&p](const RequestParams& params, const HttpRequest&) {
            const Account account = p.tokens.authenticate(params.get("email"), params.get("token"));
            // The sign-in comes first, so the JSON of an upload is not parsed for a caller who
            // fails it.
            const int count = p.records.uploadFolders(account, requiredParam(params, "classes"));
            return accepted(Json{{"count", count}});
        });
    add("POST", "/v2/api/apps/dataItemUpload", BodyKind::Form, RecordBodyLimit,
        [&p](const RequestParams& params, const HttpRequest&) {
            const Account account = p.tokens.authenticate(params.get("email"), params.get("token"));
            const int count = p.records.uploadItems(account, requiredParam(params, "items"));
            return accepted(Json{{"count", count}});
        });

    // Unsigned: the upload and the downloads.
    Route upload;
    upload.method = "POST";
    upload.path = "/v2/api/apps/dataFileUpload";
    upload.body = BodyKind::Upload;
    // The limit covers the whole form, so the overhead leaves room for the other fields and part
    // headers around a file of the full permitted size. The limit on the file itself is handed to
    // UploadBody in bodyFor.
    upload.bodyLimit = p.uploads.maxFileBytes() + UploadFormOverhead;
    upload.tooLargeMessage =
        "The file is larger than the limit of " + std::to_string(p.uploads.maxFileBytes()) + " bytes.";
    upload.handler = [&p](const HttpRequest& request) {
        // The cast gives null both for a request without a body object and for one of another
        // kind, and either ends in the refusal.
        auto* body = dynamic_cast<UploadBody*>(request.body.get());
        if (!body) {
            throw Refusal(ErrorCode::BadRequest, "The upload must be a multipart form.");
        }
        return accepted(p.uploads.receive(*body));
    };
    m_routes.push_back(std::move(upload));

    // For load balancers: 200 while this instance's database answers, 503 otherwise. Unsigned, says
    // nothing but that.
    Route health;
    health.method = "GET";
    health.path = "/healthz";
    health.handler = [&p](const HttpRequest&) {
        // The failure is caught here because handle would turn it into a 500, while a load
        // balancer is to see 503.
        try {
            p.store.ping();
        } catch (const std::exception& e) {
            ServiceLog::warning(std::string("health check: the database does not answer: ") + e.what());
            return refused(ErrorCode::Internal, "The database does not answer.", 503);
        }
        return accepted(Json{{"status", "ok"}});
    };
    m_routes.push_back(std::move(health));

    Route downloads;
    downloads.method = "GET";
    downloads.path = "/upload/";
    // Matches any path that begins with "/upload/". The slash at the end keeps "/uploads" from
    // matching.
    downloads.prefix = true;
    downloads.handler = [this](const HttpRequest& request) { return download(request); };
    m_routes.push_back(std::move(downloads));
}

// Wraps the given handler so that it sees only parameters whose signature and time have been
// checked. The limit applies to the whole body.
void Routes::add(std::string method, std::string path, BodyKind body, std::uint64_t limit,
                 SignedHandler handler)
{
    Route route;
    route.method = std::move(method);
    route.path = std::move(path);
    route.body = body;
    route.bodyLimit = limit;
    // Only form routes take parameters from the body; for the others the URL query is the sole
    // source.
    const bool fromQuery = body != BodyKind::Form;
    route.handler = [this, fromQuery, handler = std::move(handler)](const HttpRequest& request) {
        RequestParams params;
        if (fromQuery) {
            params = RequestParams::fromQueryText(request.query);
        } else if (auto* form = dynamic_cast<FormBody*>(request.body.get())) {
            if (!form->readable()) {
                return refused(ErrorCode::BadRequest, "The request could not be read.", 400);
            }
            // A url-encoded form counts together with the URL query; a multipart form stands alone.
            if (form->isUrlEncoded()) {
                params = RequestParams::fromQueryText(request.query);
            }
            // Query and form values end up in one list, so a name present in both counts as
            // repeated and checkSignature refuses the request.
            params.append(form->takeParams());
        } else {
            // Without a form body the query stands in, so the request still goes through the
            // signature check.
            params = RequestParams::fromQueryText(request.query);
        }
        // Must stay ahead of the handler call: it throws on failure, and this keeps unsigned
        // email, password and token values away from the account code.
        checkSignature(params, request);
        return handler(params, request);
    };
    m_routes.push_back(std::move(route));
}

// The first route entered wins. A known path with the wrong method also yields null, which handle
// answers with 404. For a prefix route only the leading part is compared: "/upload/a/b" is cut to
// its first 8 characters, "/upload/", and matches, while the shorter "/upload" is compared whole
// and does not.
const Routes::Route* Routes::match(std::string_view method, std::string_view path) const
{
    for (const Route& route : m_routes) {
        const bool pathMatches =
            route.prefix ? path.substr(0, route.path.size()) == route.path : path == route.path;
        if (pathMatches && method == route.method) {
            return &route;
        }
    }
    return nullptr;
}

// Makes the receiver the arriving body is written to, or null when the route takes none. The
// handlers later cast the request's body back to the concrete type chosen here.
std::unique_ptr<RequestBody> Routes::bodyFor(const Route& route, const HttpRequest& request) const
{
    switch (route.body) {
    case BodyKind::Form:
        return std::make_unique<FormBody>(request.contentType, route.bodyLimit);
    case BodyKind::Upload:
        return std::make_unique<UploadBody>(request.contentType, m_parts.files,
                                            m_parts.uploads.maxFileBytes());
    case BodyKind::Ignored:
        break;
    }
    return nullptr;
}

// Looks at an upload before its file is read, which needs the email and token fields to come ahead
// of the file in the form. The verdict is stored in the body rather than thrown, since the rest of
// the request is still arriving. Any exception counts as not signed in, including one caused by
// something other than wrong credentials.
void Routes::check(const Route&, const HttpRequest&, RequestBody& body) const
{
    auto* upload = dynamic_cast<UploadBody*>(&body);
    if (!upload) {
        return;
    }
    // A file from someone not signed in is not written to disk; the handler then gives the refusal.
    try {
        m_parts.tokens.authenticate(upload->field("email"), upload->field("token"));
        upload->checked(true);
    } catch (const std::exception&) {
        upload->checked(false);
    }
}

// The last stop for exceptions from handlers. The order of the catch clauses matters: Refusal is
// itself a std::exception, so the general clause placed first would turn each refusal into a 500.
// Refusals are answered without a log line, while the other two kinds are logged as errors.
HttpResponse Routes::handle(const Route* route, const HttpRequest& request) const
{
    if (!route) {
        return errorReply(404);
    }
    try {
        return route->handler(request);
    } catch (const Refusal& refusal) {
        return refused(refusal.code(), refusal.what());
    } catch (const StorageFull& e) {
        ServiceLog::error("request " + request.method + " " + loggedPath(request.path) +
                          " needs room: " + e.what());
        return refused(ErrorCode::StorageFull,
                       "The service has no room left to store this. Please try again later.");
    } catch (const std::exception& e) {
        ServiceLog::error("request " + request.method + " " + loggedPath(request.path) +
                          " failed: " + e.what());
        // The exception's text goes to the log only; the client gets a fixed message that reveals
        // nothing of the cause.
        return errorReply(500);
    }
}

// Builds the reply for errors that are told by HTTP status, unlike a Refusal, which travels as
// 200. The route matters only for 413, where its own message replaces the general one if it has
// any. A status without a case of its own is kept and described as an unreadable request.
HttpResponse Routes::errorReply(int status, const Route* route) const
{
    switch (status) {
    case 404:
        return refused(ErrorCode::NotFound, "There is nothing at this address.", 404);
    case 413:
        return refused(ErrorCode::FileTooLarge,
                       route && !route->tooLargeMessage.empty() ? route->tooLargeMessage
                                                                : "The request is too large.",
                       413);
    case 500:
        return refused(ErrorCode::Internal,
                       "The service could not complete the request. Please try again later.", 500);
    case 503:
        return refused(ErrorCode::Busy, "The service is busy. Please try again in a moment.", 503);
    default:
        return refused(ErrorCode::BadRequest, "The request could not be read.", status);
    }
}

// Checks run from repeated names to signature to time, and the first failure throws. Repeats go
// first because lookups return only the first value of a name, while the signature covers the full
// list.
void Routes::checkSignature(const RequestParams& params, const HttpRequest& request) const
{
    if (const auto name = params.repeatedName()) {
        throw Refusal(ErrorCode::BadRequest, "The parameter \"" + *name + "\" is given more than once.");
    }
    if (request.sign.empty()) {
        throw Refusal(ErrorCode::SignatureInvalid, "The request is not signed.");
    }
    if (!m_parts.signing.verify(params.entries(), request.sign)) {
        throw Refusal(ErrorCode::SignatureInvalid, "The request signature is not valid.");
    }
    // Read after the signature has been verified, and "ts" is among the signed entries, so the
    // time compared below is the one the sender signed.
    const std::string ts = valueOr(params, "ts");
    // Digits alone, 12 at most, mean that std::stod below cannot throw and that the value is exact
    // in a double. Signs, fractions, exponents and an empty text all fail here.
    bool digits = !ts.empty() && ts.size() <= 12;
    for (char c : ts) {
        digits = digits && c >= '0' && c <= '9';
    }
    if (!digits) {
        throw Refusal(ErrorCode::RequestExpired, "The request has no valid time (\"ts\").");
    }
    // The absolute difference counts, so a clock running ahead is treated like one running behind.
    // A ts of 1700000100 against a clock at 1700000000 differs by 100, as does 1699999900. A
    // difference of exactly MaxClockSkew still passes.
    if (std::fabs(std::stod(ts) - m_parts.clock.now()) > MaxClockSkew) {
        throw Refusal(
            ErrorCode::RequestExpired,
            "The request time differs from the service's clock by more than 5 minutes. Check the date "
            "and time of this computer.");
    }
}

std::string Routes::loggedPath(const std::string& path)
{
    if (path.rfind("/upload/", 0) == 0) {
        const auto slash = path.find('/', 8);
        return "/upload/*" + (slash == std::string::npos ? std::string() : path.substr(slash));
    }
    return path;
}

// Serves one attachment, addressed by user GUID and file name. The route's prefix guarantees at
// least 8 characters, so cutting them off cannot throw.
HttpResponse Routes::download(const HttpRequest& request) const
{
    // Every refusal here is a plain 404: nothing tells a prober which part of the address was wrong.
    const std::string_view rest = std::string_view(request.path).substr(8); // after "/upload/"
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return errorReply(404);
    }
    // Splits at the first slash: "U/F" gives the user "U" and the name "F". Further slashes stay
    // in the name and are left for parseFileName to judge.
    const std::string userGuid(rest.substr(0, slash));
    const auto file = AttachmentKinds::parseFileName(rest.substr(slash + 1));
    // Both parts must be well formed before the database is asked for the account.
    if (!AttachmentKinds::isValidGuid(userGuid) || !file) {
        return errorReply(404);
    }
    const auto account = m_parts.store.accountByUserGuid(userGuid);
    if (!account) {
        return errorReply(404);
    }
    const auto held = m_parts.attachments.open(*account, file->first, file->second);
    if (!held) {
        return errorReply(404);
    }
    HttpResponse response;
    response.contentType = "application/octet-stream";
    // Content already in memory is shared with the response; otherwise the response gets the
    // descriptor and size to send from.
    if (held->bytes) {
        response.body = held->bytes;
    } else {
        response.file = std::make_shared<HttpResponse::File>(held->fd, held->size);
    }
    return response;
}

} // namespace kavira::service
