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

// The longest password hint, in UTF-16 code units, that is sent, kept or shown: a hint is a
// reminder of a few words, and one of megabytes would be stored in every vault and toast.
inline constexpr qsizetype kMaxHintLength = 1000;

// text cut to kMaxHintLength, never inside a surrogate pair.
QString cappedHint(const QString& text);

// The hint longer than kMaxHintLength arrives cut to that length. Throws ReplyFormatError for a body that is
// not an object or a field of another type.
AccountReply readAccountReply(const QJsonValue& body);

} // namespace kavira
