#pragma once

#include "server/DownloadClient.h"
#include "server/RequestParams.h"
#include "server/TransportFailure.h"
#include "server/TransportResult.h"

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>

namespace kavira {

// Every exchange with the service goes through here. None of the three operations fails to its
// caller for a network or HTTP failure: each gives a TransportResult, and every failure also
// publishes one NetworkFailed event (code and message as mapFailure gives them). Local file
// errors (LocalFileError) and a missing configuration (ServiceConfig::Error) do throw.
class ApiTransport
{
public:
    // Microseconds since 1970-01-01 00:00 UTC.
    using Clock = std::function<qint64()>;

    // The exact header value of signed requests sent as GET (a form POST carries the multipart
    // type that the HTTP layer sets instead).
    static constexpr char kJsonContentType[] = "application/json;charset:utf-8;";

    // A signed request to <serviceBaseAddress><path>. "ts" (whole seconds) is added last, SIGN is
    // the requestSignature over all values. GET: the parameters travel form-encoded in the URL
    // query in insertion order, no body. Form (asForm): a multipart/form-data POST with one text
    // part per parameter in insertion order (an absent value gives an empty part).
    static QCoro::Task<TransportResult> sendSigned(QString path, RequestParams params, bool asForm = false);
    // The same GET, but a JSON reply keeps its text undecoded (TransportResult::json), for a large
    // reply that its caller reads faster itself; decoded() gives what sendSigned would have given.
    static QCoro::Task<TransportResult> sendSignedKeepingJson(QString path, RequestParams params);
    // A result with kept JSON text decoded as sendSigned decodes every reply: the body, or the
    // failure of an unreadable reply (published as NetworkFailed like any failure). Any other
    // result comes back as it is.
    static TransportResult decoded(TransportResult result);

    // An unsigned multipart POST: the text parts of fields in order, then one file part named
    // fileField with the file's name, type application/octet-stream and its bytes as stored. No
    // "ts", no SIGN. Throws LocalFileError when the file cannot be read.
    static QCoro::Task<TransportResult> postFile(QUrl url, RequestParams fields, QString fileField,
                                                 QString filePath);

    // An unsigned GET whose body replaces targetPath (see DownloadClient::download, also for
    // bodyEnd). Success: body 1, ok, code 0.
    static QCoro::Task<TransportResult>
    downloadFile(QUrl url, QString targetPath,
                 DownloadClient::OldFile oldFile = DownloadClient::OldFile::KeepUntilWhole,
                 DownloadClient::BodyEnd* bodyEnd = nullptr);

    // md5Hex of the values ordered by key (UTF-16 code units; an absent value counts as "null";
    // keys themselves are not included), followed by the secret.
    static QString requestSignature(const RequestParams& params, const QString& signatureSecret);
    // The same with the configured signatureSecret.
    static QString requestSignature(const RequestParams& params);

    // Code and message of a failure, published as NetworkFailed; the result carries the message
    // as body, ok false and the code:
    //   -1 no connection reported before sending   -> "network_error"
    //   -2 connect/receive time-out with a reply   -> "network_timeout"
    //   -3 no reply at all                         -> "response_null"
    //   -4 HTTP status outside 200-299             -> "response_error"
    //      a redirect to an address not followed   -> "redirect_refused"
    //   -5 a reply whose body cannot be read (cut short, over the cap, not the JSON it declares)
    //                                              -> "reply_unreadable"
    //      any other failure with a reply          -> "network_other_error"
    //   -7 message contains "Connection refused" or "Connection reset" -> that message
    static TransportResult mapFailure(const TransportFailure& failure);

    // What a person reads about a failed exchange: its localised message (the body mapFailure gave
    // it), except for -7, whose message is the socket's own words, which reads as "response_null".
    static QString failureMessage(const TransportResult& failed);

    // "ts" for a time in microseconds: the text before "." of the shortest decimal form of the
    // seconds, that is the whole seconds.
    static QString timestampText(qint64 microsecondsSinceEpoch);

    // An empty clock restores the system clock.
    static void setClock(Clock clock);

private:
    static TransportResult resultOf(const ExchangeOutcome& outcome);
    static QCoro::Task<TransportResult> send(QString path, RequestParams params, bool asForm, bool keepJson);
};

} // namespace kavira
