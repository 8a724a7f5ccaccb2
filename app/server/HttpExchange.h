#pragma once

#include "server/TransportFailure.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <variant>

class QHttpMultiPart;
class QNetworkAccessManager;

namespace kavira {

// Runs one HTTP request to its end and classifies the outcome; shared by both clients.
// - Inactivity time-out: an exchange that moves no byte for the given time is aborted and
//   reported as a receive time-out (without a reply when none had arrived yet).
// - Redirects are followed only to https addresses; a redirect to anything else ends the
//   exchange as a bad reply, so nothing is sent in the clear.
// - TLS certificates and host names are verified (Qt's default; there is no switch to turn it off).
// - A failure's message never contains the request's URL (its query may carry a password
//   digest or a token).
class HttpExchange
{
public:
    struct Reply
    {
        int status = 0;
        QByteArray contentType;
        QByteArray body;
    };
    using Outcome = std::variant<Reply, TransportFailure>;

    // verb "GET" sends no body; "POST" sends multipart, which becomes a child of the reply (it
    // may not be null then).
    static QCoro::Task<Outcome> run(QNetworkAccessManager& manager, QNetworkRequest request, QByteArray verb,
                                    QHttpMultiPart* multipart, std::chrono::milliseconds inactivityTimeout);
};

} // namespace kavira
