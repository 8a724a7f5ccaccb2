#pragma once

#include "server/ApiResponse.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace kavira {

// The reply of the three account requests: the envelope, and from "data" (when present)
// "status" (1 accepted, 2 not yet activated), "hit" (the password hint) and "token".
struct AccountReply : ApiResponse
{
    std::optional<int> status;
    std::optional<QString> hint;
    std::optional<QString> token;
};

// Throws ReplyFormatError for a body that is not an object or a field of another type.
AccountReply readAccountReply(const QJsonValue& body);

} // namespace kavira
