/*
 * Builds signed requests, sends them over one HTTP or HTTPS client and turns each result into a
 * Reply. get() and post() both pass through finish(), which adds ts and then SIGN, and differ just
 * in how the parameters travel; send() skips that step for requests that must go out untouched.
 * Replies are converted in wrap(), where transport failures become negative statuses.
 */
#include "TestClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>

namespace kavira::test {

namespace {
// Writes each digest byte as two lower-case hex digits, high half first: the byte 0xAF becomes
// "af".
std::string digestHex(const EVP_MD* md, const std::string& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out, &length, md, nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[out[i] >> 4];
        hex += digits[out[i] & 15];
    }
    return hex;
}
} // namespace

TestClient::TestClient(int port, std::string secret, std::function<double()> clockOffset, bool tls)
    : m_secret(std::move(secret)), m_clockOffset(std::move(clockOffset))
{
    if (tls) {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
        // Accepts whatever certificate the server shows, so a self-signed one works in tests.
        client->enable_server_certificate_verification(false);
        m_http = std::move(client);
    } else {
        m_http = std::make_unique<httplib::ClientImpl>("127.0.0.1", port);
    }
    // The query is encoded here exactly as the client encodes it; the HTTP layer must not touch it.
    m_http->set_url_encode(false);
    m_http->set_keep_alive(true);
    m_http->set_read_timeout(60);
}

void TestClient::setSourceAddress(const std::string& address)
{
    // The HTTP library runs this on each new socket before connecting, which is when a source
    // address can still be bound. A connection already open keeps its old address, so call this
    // before the first request. The source port stays zero and the kernel picks it.
    m_http->set_socket_options([address](int fd) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &source.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
    });
}

std::string TestClient::md5Hex(const std::string& data)
{
    return digestHex(EVP_md5(), data);
}
std::string TestClient::sha256Hex(const std::string& data)
{
    return digestHex(EVP_sha256(), data);
}

std::string TestClient::now() const
{
    // The offset lets ts follow a clock that the test has moved. Whole seconds, rounded down.
    const double seconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() +
        m_clockOffset();
    return std::to_string(static_cast<long long>(std::floor(seconds)));
}

// Only values enter the digest, ordered by their names: b=2, a=1 with the secret "s" signs the MD5
// of "12s". The stable sort keeps repeated names in the order given.
std::string TestClient::signatureOf(const Params& params) const
{
    Params sorted = params;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string input;
    for (const auto& entry : sorted) {
        input += entry.second;
    }
    return md5Hex(input + m_secret);
}

// Works byte by byte, so UTF-8 needs no special care: "ü" becomes "%C3%BC" and "a b&c" becomes
// "a+b%26c". The unsigned char keeps isalnum defined and the digit index within 0 to 15 for bytes
// above 127.
std::string TestClient::formEncode(const std::string& value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

TestClient::Params TestClient::finish(Params params, const Tweak& tweak, httplib::Headers& headers) const
{
    if (!tweak.omitTs) {
        // Added before signing, so the signature covers ts too. With omitTs the signature is still
        // right for the parameters that remain, and the missing ts is the one deviation.
        params.emplace_back("ts", tweak.ts.value_or(now()));
    }
    headers.emplace("Content-Type", "application/json;charset:utf-8;");
    if (!tweak.omitSign) {
        headers.emplace("SIGN", tweak.sign.value_or(signatureOf(params)));
    }
    return params;
}

TestClient::Reply TestClient::get(const std::string& path, Params params, const Tweak& tweak)
{
    httplib::Headers headers;
    params = finish(std::move(params), tweak, headers);
    std::string query;
    for (const auto& [name, value] : params) {
        query += (query.empty() ? "" : "&") + formEncode(name) + "=" + formEncode(value);
    }
    return wrap(m_http->Get(path + "?" + query, headers));
}

TestClient::Reply TestClient::post(const std::string& path, Params params, const Tweak& tweak)
{
    httplib::Headers headers;
    params = finish(std::move(params), tweak, headers);
    // A multipart body needs a Content-Type naming its boundary, which the HTTP library generates
    // itself; the JSON type from finish() must not go along. SIGN stays.
    headers.erase("Content-Type");
    httplib::MultipartFormDataItems items;
    for (const auto& [name, value] : params) {
        items.push_back(httplib::MultipartFormData{name, value, "", ""});
    }
    return wrap(m_http->Post(path, headers, items));
}

// Adds no ts, SIGN or encoding, so the caller supplies these where wanted. GET ignores body and
// contentType; any other method name goes out as POST.
TestClient::Reply TestClient::send(const std::string& method, const std::string& path,
                                   const httplib::Headers& headers, const std::string& body,
                                   const std::string& contentType)
{
    if (method == "GET") {
        return wrap(m_http->Get(path, headers));
    }
    return wrap(m_http->Post(path, headers, body, contentType));
}

TestClient::Reply TestClient::wrap(const httplib::Result& result)
{
    Reply reply;
    if (!result) {
        // No HTTP reply arrived. The negated error number cannot be mistaken for an HTTP status,
        // and json stays null.
        reply.status = -static_cast<int>(result.error());
        return reply;
    }
    reply.status = result->status;
    reply.body = result->body;
    reply.headers = result->headers;
    // With exceptions turned off, a body that is not JSON gives a discarded value, replaced by
    // null below so that callers have one case to check.
    reply.json = nlohmann::json::parse(reply.body, nullptr, false);
    if (reply.json.is_discarded()) {
        reply.json = nullptr;
    }
    return reply;
}

} // namespace kavira::test
