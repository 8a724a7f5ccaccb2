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
        // A reply arrived with an HTTP status outside 200-299 (or a refused redirect).
        BadReply,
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
