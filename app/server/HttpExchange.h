#pragma once

#include "server/TransportFailure.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <variant>

class QHttpMultiPart;
class QIODevice;
class QNetworkAccessManager;

namespace kavira {

// Runs one HTTP request to its end and classifies the outcome; shared by both clients.
// - Inactivity time-out: an exchange that moves no byte for this long is aborted and reported as a
//   receive time-out (without a reply when none had arrived yet).
// - Overall deadline: the inactivity time-out restarts with every byte, so a server sending a byte
//   now and then would hold the exchange for ever; past the deadline it ends as a receive time-out.
// - Body cap: the body is read as it arrives (after Qt has decoded a compressed body, so the bytes
//   counted are the decoded ones) and the exchange ends as an unreadable reply once it passes the
//   cap. Nothing beyond the cap is kept in memory or written.
// - A body shorter than the Content-Length the server announced, or one whose chunks disagree with
//   it, is an unreadable reply; bytes after the announced length are not part of the reply (HTTP
//   framing) and are not read.
// - Redirects are followed only to https addresses; a redirect to anything else ends the exchange
//   as a refused redirect, so nothing is sent in the clear.
// - TLS certificates and host names are verified (Qt's default; there is no switch to turn it off).
// - A failure's message never contains the request's URL (its query may carry a password digest
//   or a token).
class HttpExchange
{
public:
    // Each client gives all three (ApiClient, DownloadClient).
    struct Limits
    {
        std::chrono::milliseconds inactivity;
        std::chrono::milliseconds deadline;
        qint64 maxBodyBytes;
    };

    struct Reply
    {
        int status = 0;
        QByteArray contentType;
        // Empty when the body went to a sink.
        QByteArray body;
    };
    using Outcome = std::variant<Reply, TransportFailure>;

    // verb "GET" sends no body; "POST" sends multipart, which becomes a child of the reply (it
    // may not be null then). With a sink, the body of a 2xx reply is written to it as it arrives
    // instead of being collected; a sink that refuses a write aborts the exchange and throws
    // LocalFileError.
    static QCoro::Task<Outcome> run(QNetworkAccessManager& manager, QNetworkRequest request, QByteArray verb,
                                    QHttpMultiPart* multipart, Limits limits, QIODevice* sink = nullptr);
};

} // namespace kavira
