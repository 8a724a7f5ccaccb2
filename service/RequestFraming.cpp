/*
 * Decides from the header alone where a request's body ends and how it is encoded. The length and
 * transfer coding are settled first, then Expect, then the content coding, and the first rule
 * broken ends the inspection with its status and reason. Each of these fields may appear once at
 * most, because with two values the receiver would have to guess which one counts.
 */
#include "RequestFraming.h"

#include <boost/beast/core/string.hpp>

namespace kavira::service {

namespace http = boost::beast::http;
using boost::beast::iequals;

namespace {
constexpr std::size_t MaxLengthDigits = 15; // 10^15 bytes: far beyond any limit, far from overflow

// Strips spaces and tabs at both ends only, so "4 2" keeps its inner space and later fails the
// digit check.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}
} // namespace

// Starts from a fresh object, so a refused result carries no body kind or length parsed earlier.
// The status must not be 0, which refused() reads as accepted.
RequestFraming RequestFraming::refuse(int status, std::string reason)
{
    RequestFraming framing;
    framing.m_status = status;
    framing.m_reason = std::move(reason);
    return framing;
}

RequestFraming RequestFraming::inspect(const http::request_header<>& header)
{
    RequestFraming framing;

    const auto lengths = header.equal_range(http::field::content_length);
    const auto codings = header.equal_range(http::field::transfer_encoding);
    const bool hasLength = lengths.first != lengths.second;
    const bool hasCoding = codings.first != codings.second;
    // The two fields could put the end of the body at different places, so neither is given
    // precedence.
    if (hasLength && hasCoding) {
        return refuse(400, "Content-Length together with Transfer-Encoding");
    }
    if (hasLength) {
        if (std::next(lengths.first) != lengths.second) {
            return refuse(400, "Content-Length given more than once");
        }
        const std::string_view text = trimmed(lengths.first->value());
        if (text.empty() || text.size() > MaxLengthDigits) {
            return refuse(400, "malformed Content-Length");
        }
        std::uint64_t length = 0;
        // Only plain digits pass, so "+5", "0x10" and "5,5" are refused. "42" runs 0, 4, 42.
        for (char c : text) {
            if (c < '0' || c > '9') {
                return refuse(400, "malformed Content-Length");
            }
            length = length * 10 + static_cast<std::uint64_t>(c - '0');
        }
        framing.m_length = length;
        // A length of 0 counts as no body at all.
        framing.m_body = length > 0 ? Body::Length : Body::None;
    }
    if (hasCoding) {
        if (std::next(codings.first) != codings.second) {
            return refuse(400, "Transfer-Encoding given more than once");
        }
        if (header.version() < 11) {
            return refuse(400, "Transfer-Encoding in an HTTP/1.0 request");
        }
        // The whole value must match, so "gzip, chunked" is refused too.
        if (!iequals(trimmed(codings.first->value()), "chunked")) {
            return refuse(501, "unsupported Transfer-Encoding");
        }
        framing.m_body = Body::Chunked;
    }

    const auto expects = header.equal_range(http::field::expect);
    if (expects.first != expects.second) {
        if (std::next(expects.first) != expects.second ||
            !iequals(trimmed(expects.first->value()), "100-continue")) {
            return refuse(417, "unsupported Expect");
        }
        // An HTTP/1.0 client does not know interim replies, so its Expect is accepted but not
        // acted on.
        framing.m_expectContinue = header.version() >= 11;
    }

    const auto encodings = header.equal_range(http::field::content_encoding);
    if (encodings.first != encodings.second) {
        if (std::next(encodings.first) != encodings.second) {
            return refuse(415, "Content-Encoding given more than once");
        }
        const std::string_view coding = trimmed(encodings.first->value());
        if (iequals(coding, "gzip") || iequals(coding, "x-gzip")) {
            framing.m_coding = Coding::Gzip;
        } else if (iequals(coding, "deflate")) {
            framing.m_coding = Coding::Deflate;
        } else if (!iequals(coding, "identity")) {
            return refuse(415, "unsupported Content-Encoding");
        }
    }
    return framing;
}

} // namespace kavira::service
