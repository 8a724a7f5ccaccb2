#pragma once

#include "server/TransportResult.h"

#include <QString>

#include <optional>
#include <variant>

namespace kavira {

// A failed HTTP exchange as the clients saw it, before it is mapped to a code and a message.
struct TransportFailure
{
    enum class Kind
    {
        ConnectTimeout,
        ReceiveTimeout,
        SendTimeout,
        // A reply arrived with an HTTP status outside 200-299.
        BadReply,
        // The server redirected to an address the client does not follow (not https).
        RefusedRedirect,
        // A reply arrived but its body cannot be used: it ended before its announced length or
        // before its end, it passed the client's cap on a reply's size (counted after decoding a
        // compressed body), or it is not the JSON it declares.
        UnreadableReply,
        ConnectionError,
        Cancelled,
        Other,
    };

    Kind kind = Kind::Other;
    // Whether any reply (status line and headers) arrived.
    bool hasReply = false;
    // The code of the marker reply that the connectivity check puts in place of a real one.
    std::optional<int> markerCode;
    // The failure's own message, already free of any URL; may be empty.
    QString message;
};

// What a client gives back for one exchange: the wrapped reply, or the failure to be mapped.
using ExchangeOutcome = std::variant<TransportResult, TransportFailure>;

} // namespace kavira
