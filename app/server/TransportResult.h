#pragma once

#include <QByteArray>
#include <QJsonValue>

#include <optional>

namespace kavira {

// What every server exchange gives back. Success: body is the decoded reply (a JSON object for
// every endpoint of the service, text for a reply that does not declare JSON), ok is true and
// code is 200; a finished download has body 1 and code 0. Failure: body is the failure's
// message text, ok is false and code is the negative failure code.
struct TransportResult
{
    QJsonValue body;
    bool ok = false;
    int code = 0;
    // A JSON reply of a request that asked to keep its text (ApiTransport::KeepJson): the text, not
    // yet decoded or checked, and body is undefined until ApiTransport::decoded().
    std::optional<QByteArray> json;
};

} // namespace kavira
