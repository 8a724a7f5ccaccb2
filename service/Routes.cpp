#include "Routes.h"

#include "ApiReply.h"
#include "HttpServer.h"
#include "Refusal.h"
#include "ServiceLog.h"

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kavira::service {

namespace {
using Json = nlohmann::ordered_json;

void sendAccepted(httplib::Response& response, const Json& data)
{
    response.status = 200;
    response.set_content(ApiReply::accepted(data), ApiReply::ContentType);
}

void sendRefused(httplib::Response& response, const Refusal& refusal, int status = 200)
{
    // Refusals travel as 200 replies: the client shows error_message only for replies it accepts at the
    // HTTP level.
    response.status = status;
    response.set_content(ApiReply::refused(refusal.code(), refusal.what()), ApiReply::ContentType);
}

void sendInternalError(httplib::Response& response)
{
    response.status = 500;
    response.set_content(
        ApiReply::refused(ErrorCode::Internal,
                          "The service could not complete the request. Please try again later."),
        ApiReply::ContentType);
}

// Download paths name the account's unguessable folder; the log keeps only the file name.
std::string loggedPath(const std::string& path)
{
    if (path.rfind("/upload/", 0) == 0) {
        const auto slash = path.find('/', 8);
        return "/upload/*" + (slash == std::string::npos ? std::string() : path.substr(slash));
    }
    return path;
}

// Runs a handler; refusals become envelopes, anything else an internal error that is logged without
// request content.
template <typename F> void guarded(const httplib::Request& request, httplib::Response& response, F&& handler)
{
    try {
        handler();
    } catch (const Refusal& refusal) {
        sendRefused(response, refusal);
    } catch (const std::exception& e) {
        ServiceLog::error("request " + request.method + " " + loggedPath(request.path) +
                          " failed: " + e.what());
        sendInternalError(response);
    }
}

const std::string& requiredParam(const RequestParams& params, const char* name,
                                 std::optional<std::string>& slot)
{
    slot = params.get(name);
    if (!slot) {
        throw Refusal(ErrorCode::BadRequest,
                      std::string("The request needs the parameter \"") + name + "\".");
    }
    return *slot;
}
} // namespace

Routes::Routes(Parts parts) : m_parts(std::move(parts)) {}

httplib::Server::Handler Routes::signedRequest(bool fromQuery, SignedHandler handler) const
{
    return [this, fromQuery, handler](const httplib::Request& request, httplib::Response& response) {
        guarded(request, response, [&] {
            const RequestParams params =
                fromQuery ? RequestParams::fromQuery(request) : RequestParams::fromForm(request);
            checkSignature(params, request);
            handler(params, request, response);
        });
    };
}

void Routes::checkSignature(const RequestParams& params, const httplib::Request& request) const
{
    if (const auto name = params.repeatedName()) {
        throw Refusal(ErrorCode::BadRequest, "The parameter \"" + *name + "\" is given more than once.");
    }
    const std::string sign = request.get_header_value("SIGN");
    if (sign.empty()) {
        throw Refusal(ErrorCode::SignatureInvalid, "The request is not signed.");
    }
    Signing::Params values;
    Signing::Params absentAsNull;
    bool anyEmpty = false;
    for (const auto& [name, value] : params.entries()) {
        values.emplace_back(name, value);
        // The client sends an absent value as an empty field but signs it as "null".
        absentAsNull.emplace_back(name, value.empty() ? std::nullopt : std::optional<std::string>(value));
        anyEmpty = anyEmpty || value.empty();
    }
    if (!m_parts.signing.verify(values, sign) && !(anyEmpty && m_parts.signing.verify(absentAsNull, sign))) {
        throw Refusal(ErrorCode::SignatureInvalid, "The request signature is not valid.");
    }
    const std::string ts = params.get("ts").value_or("");
    bool digits = !ts.empty() && ts.size() <= 12;
    for (char c : ts) {
        digits = digits && c >= '0' && c <= '9';
    }
    if (!digits) {
        throw Refusal(ErrorCode::RequestExpired, "The request has no valid time (\"ts\").");
    }
    if (std::fabs(std::stod(ts) - m_parts.clock.now()) > MaxClockSkew) {
        throw Refusal(
            ErrorCode::RequestExpired,
            "The request time differs from the service's clock by more than 5 minutes. Check the date "
            "and time of this computer.");
    }
}

void Routes::install(httplib::Server& server)
{
    Parts& p = m_parts;

    server.Get("/v2/api/apps/userLogin",
               signedRequest(true, [&p](const RequestParams& params, const httplib::Request& request,
                                        httplib::Response& response) {
                   sendAccepted(response, p.accounts.signIn(params.get("email"), params.get("password"),
                                                            request.remote_addr));
               }));
    server.Post("/v2/api/apps/userCreate",
                signedRequest(false, [&p](const RequestParams& params, const httplib::Request& request,
                                          httplib::Response& response) {
                    sendAccepted(response, p.accounts.create(params.get("email"), params.get("password"),
                                                             params.get("hit"), request.remote_addr));
                }));
    server.Post("/v2/api/apps/userActive",
                signedRequest(false, [&p](const RequestParams& params, const httplib::Request& request,
                                          httplib::Response& response) {
                    sendAccepted(response, p.accounts.activate(params.get("email"), params.get("code"),
                                                               request.remote_addr));
                }));
    server.Post(
        "/v2/api/apps/versionInfo",
        signedRequest(false, [&p](const RequestParams&, const httplib::Request&,
                                  httplib::Response& response) { sendAccepted(response, p.versionInfo); }));
    server.Get("/v2/api/apps/dataBase",
               signedRequest(true, [&p](const RequestParams& params, const httplib::Request&,
                                        httplib::Response& response) {
                   const Account account = p.tokens.authenticate(params.get("email"), params.get("token"));
                   const auto directory = p.records.directory(account);
                   response.status = 200;
                   if (HttpServer::clientAcceptsGzip() && !directory->gzipBody.empty()) {
                       response.set_content(directory->gzipBody, ApiReply::ContentType);
                       response.set_header("Content-Encoding", "gzip");
                   } else {
                       response.set_content(directory->body, ApiReply::ContentType);
                   }
                   response.set_header("Vary", "Accept-Encoding");
               }));
    server.Get("/v2/api/apps/data",
               signedRequest(true, [&p](const RequestParams& params, const httplib::Request&,
                                        httplib::Response& response) {
                   const Account account = p.tokens.authenticate(params.get("email"), params.get("token"));
                   sendAccepted(response, p.records.fetch(account, params.get("classes").value_or(""),
                                                          params.get("items").value_or("")));
               }));
    server.Post("/v2/api/apps/dataClassUpload",
                signedRequest(false, [&p](const RequestParams& params, const httplib::Request&,
                                          httplib::Response& response) {
                    const Account account = p.tokens.authenticate(params.get("email"), params.get("token"));
                    std::optional<std::string> classes;
                    const int count =
                        p.records.uploadFolders(account, requiredParam(params, "classes", classes));
                    sendAccepted(response, Json{{"count", count}});
                }));
    server.Post("/v2/api/apps/dataItemUpload",
                signedRequest(false, [&p](const RequestParams& params, const httplib::Request&,
                                          httplib::Response& response) {
                    const Account account = p.tokens.authenticate(params.get("email"), params.get("token"));
                    std::optional<std::string> items;
                    const int count = p.records.uploadItems(account, requiredParam(params, "items", items));
                    sendAccepted(response, Json{{"count", count}});
                }));
    server.Post("/v2/api/apps/dataFileUpload", [&p](const httplib::Request& request,
                                                    httplib::Response& response,
                                                    const httplib::ContentReader& reader) {
        guarded(request, response, [&] { sendAccepted(response, p.uploads.receive(request, reader)); });
        // A body over the payload limit was skipped by cpp-httplib unread: say why, with HTTP 413.
        const std::string length = request.get_header_value("Content-Length");
        if (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > p.payloadLimit) {
            sendRefused(response,
                        Refusal(ErrorCode::FileTooLarge, "The file is larger than the limit of " +
                                                             std::to_string(p.uploads.maxFileBytes()) +
                                                             " bytes."),
                        413);
        }
    });
    server.Get("/upload/([^/]+)/([^/]+)",
               [this](const httplib::Request& request, httplib::Response& response) {
                   download(request, response);
               });

    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&,
                                                                     httplib::Response& response) {
        if (!response.body.empty()) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        switch (response.status) {
        case 404:
            response.set_content(ApiReply::refused(ErrorCode::NotFound, "There is nothing at this address."),
                                 ApiReply::ContentType);
            break;
        case 413:
            response.set_content(ApiReply::refused(ErrorCode::FileTooLarge, "The request is too large."),
                                 ApiReply::ContentType);
            break;
        default:
            response.set_content(ApiReply::refused(ErrorCode::BadRequest, "The request could not be read."),
                                 ApiReply::ContentType);
            break;
        }
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request& request, httplib::Response& response,
                                    std::exception_ptr error) {
        std::string what = "unknown error";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        ServiceLog::error("request " + request.method + " " + loggedPath(request.path) + " failed: " + what);
        sendInternalError(response);
    });
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        ServiceLog::access(request.method.empty() ? "-" : request.method, loggedPath(request.path),
                           response.status, HttpServer::secondsSinceRequestStart() * 1000.0);
    });
}

void Routes::download(const httplib::Request& request, httplib::Response& response) const
{
    // Every refusal here is a plain 404: nothing tells a prober which part of the address was wrong.
    const auto notFound = [&response] { response.status = 404; };
    const std::string userGuid = request.matches[1];
    const auto file = AttachmentKinds::parseFileName(std::string(request.matches[2]));
    if (!AttachmentKinds::isValidGuid(userGuid) || !file) {
        return notFound();
    }
    const auto account = m_parts.store.accountByUserGuid(userGuid);
    if (!account || !m_parts.store.holdsFile(account->id, file->first, file->second)) {
        return notFound();
    }
    const int fd =
        ::open(m_parts.files.pathOf(userGuid, file->first, file->second).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return notFound();
    }
    const auto handle = std::shared_ptr<int>(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    response.status = 200;
    response.set_content_provider(static_cast<std::size_t>(info.st_size), "application/octet-stream",
                                  [handle](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      char buffer[64 * 1024];
                                      const std::size_t chunk =
                                          length < sizeof buffer ? length : sizeof buffer;
                                      const ssize_t n =
                                          ::pread(*handle, buffer, chunk, static_cast<off_t>(offset));
                                      if (n <= 0) {
                                          return false;
                                      }
                                      return sink.write(buffer, static_cast<std::size_t>(n));
                                  });
}

} // namespace kavira::service
