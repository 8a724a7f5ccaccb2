#pragma once

#include "server/ApiResponse.h"
#include "sync/SyncStamps.h"

#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kavira {

// The reply of "v2/api/apps/dataBase": the account's server id and the stamps of every folder and
// entry the server holds, in reply order.
struct ServerDirectory : ApiResponse
{
    // "user_guid": names the account's folder in download addresses.
    std::optional<QString> userGuid;
    // "classes" and "items"; records whose GUID is not a UUID, or with a stamp that is no time the
    // vault can hold (VaultTime's isTime), are left out and named in rejected.
    SyncStamps stamps;

    // Reads the envelope, then (when there is "data") the fields. Throws ReplyFormatError for a body
    // that is not an object or a field of another type ("lastUpdate" missing, a stamp that is not a
    // number, a GUID that is not a text).
    static ServerDirectory read(const QJsonValue& body);
    // The same from the reply's JSON text, faster, for an accepted reply of the usual shape; nothing
    // for any other text (a refusal, a field of another type, JSON that Qt and simdjson might read
    // differently, no JSON at all), which is then decoded and read by read(). Whatever it reads,
    // read() reads alike, but data is left empty: its fields are in userGuid and stamps. Never
    // throws.
    static std::optional<ServerDirectory> readPlain(QByteArrayView json);
    static constexpr qsizetype kMaxAccountIdLength = 128;
    // The account id as the one path segment of a download address it stands in, percent-encoded
    // (UTF-8); none when it cannot be one segment: empty, longer than kMaxAccountIdLength
    // characters, "." or "..", holding "/", a backslash, a control character or a lone surrogate.
    static std::optional<QByteArray> addressSegment(const QString& userGuid);
};

} // namespace kavira
