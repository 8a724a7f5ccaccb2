// A request as the service's connections read it: the head guard over the bytes in the pieces they
// arrive in, Beast's parser with the same limits, the framing checks, and a chunked body decoded by
// the parser as a connection decodes it.
#include "FuzzSupport.h"
#include "HeaderGuard.h"
#include "RequestFraming.h"

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <string_view>

using namespace kavira::service;
using kavira::fuzz::expect;
namespace http = boost::beast::http;

namespace {
// Small limits, so that short inputs reach them.
HeaderGuard::Limits smallLimits()
{
    HeaderGuard::Limits limits;
    limits.requestLine = 200;
    limits.headerLine = 100;
    limits.headerLines = 8;
    limits.headerBytes = 400;
    return limits;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte is the size of the pieces the rest arrives in.
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const HeaderGuard::Limits limits = smallLimits();

    HeaderGuard whole(limits);
    const HeaderGuard::Verdict verdict = whole.feed(bytes);
    HeaderGuard pieces(limits);
    HeaderGuard::Verdict pieceVerdict = HeaderGuard::Verdict::NeedMore;
    for (std::size_t at = 0; at < bytes.size() && pieceVerdict == HeaderGuard::Verdict::NeedMore;
         at += piece) {
        pieceVerdict = pieces.feed(bytes.substr(at, piece));
    }
    expect(pieceVerdict == verdict, "the head guard judges alike whatever the pieces");
    if (verdict != HeaderGuard::Verdict::Complete) {
        return 0;
    }
    const std::size_t headLength = whole.headLength();
    expect(headLength == pieces.headLength(), "the head ends at the same byte whatever the pieces");
    expect(headLength <= bytes.size() && headLength >= 4 && bytes.substr(headLength - 4, 4) == "\r\n\r\n",
           "a complete head ends with an empty line within the bytes");
    expect(headLength <= HeaderGuard::maxHeadBytes(limits), "a complete head is within the limits");

    http::request_parser<http::buffer_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(HeaderGuard::maxHeadBytes(limits)));
    parser.body_limit(boost::none);
    parser.eager(false);
    boost::beast::error_code error;
    const std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
    if (error) {
        return 0; // the connection answers 400
    }
    expect(parser.is_header_done() && used == headLength,
           "the parser and the guard agree where the head ends");

    const RequestFraming framing = RequestFraming::inspect(parser.get().base());
    if (framing.refused()) {
        expect(framing.status() >= 400 && framing.status() < 600, "a refusal is an HTTP error status");
        return 0;
    }
    if (framing.body() == RequestFraming::Body::Length) {
        expect(framing.length() > 0 && framing.length() < 1'000'000'000'000'000ull, "a length is bounded");
    }
    if (framing.body() != RequestFraming::Body::Chunked) {
        return 0;
    }
    // The chunked body: whatever follows the head.
    std::string_view rest = bytes.substr(used);
    char out[256];
    std::size_t decoded = 0;
    const std::size_t encoded = rest.size();
    parser.eager(true);
    while (!parser.is_done() && !rest.empty()) {
        parser.get().body().data = out;
        parser.get().body().size = sizeof out;
        const std::size_t taken = parser.put(boost::asio::buffer(rest.data(), rest.size()), error);
        rest.remove_prefix(taken);
        decoded += sizeof out - parser.get().body().size;
        if (error == http::error::need_buffer) {
            error = {};
            continue;
        }
        if (error || taken == 0) {
            break;
        }
    }
    expect(decoded <= encoded, "a chunked body never decodes to more than was sent");
    return 0;
}
