#pragma once

#include <functional>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavira::test {

struct TestReply
{
    int status = 0;
    std::string body;
    nlohmann::json json; // null when the body is not JSON
    httplib::Headers headers;

    int errorCode() const { return json.value("error_code", -1); }
    std::string errorMessage() const { return json.value("error_message", std::string()); }
    const nlohmann::json& data() const { return json.at("data"); }
};

// Deviations from a well-formed signed request, for the refusal tests.
struct RequestTweak
{
    std::optional<std::string> sign{}; // sent instead of the right SIGN
    bool omitSign = false;
    std::optional<std::string> ts{}; // sent instead of the current time
    bool omitTs = false;
};

// Talks to the service the way the client does: signed GET with the parameters form-encoded in the
// query, signed POST as a multipart form, "ts" added last, SIGN computed here independently of the
// service's code (values in key order + secret, MD5 through OpenSSL).
class TestClient
{
public:
    using Params = std::vector<std::pair<std::string, std::string>>;

    using Reply = TestReply;
    using Tweak = RequestTweak;

    TestClient(int port, std::string secret, std::function<double()> clockOffset, bool tls = false);

    // Connects from this address of 127.0.0.0/8 (the service counts failures per client address).
    void setSourceAddress(const std::string& address);

    Reply get(const std::string& path, Params params, const Tweak& tweak = {});
    Reply post(const std::string& path, Params params, const Tweak& tweak = {});
    // Any request as it stands.
    Reply send(const std::string& method, const std::string& path, const httplib::Headers& headers = {},
               const std::string& body = {}, const std::string& contentType = {});

    std::string signatureOf(const Params& params) const;
    std::string now() const;
    static std::string formEncode(const std::string& value);
    static std::string md5Hex(const std::string& data);
    static std::string sha256Hex(const std::string& data);

private:
    Params finish(Params params, const Tweak& tweak, httplib::Headers& headers) const;
    static Reply wrap(const httplib::Result& result);

    std::string m_secret;
    std::function<double()> m_clockOffset;
    std::unique_ptr<httplib::ClientImpl> m_http;
};

} // namespace kavira::test
