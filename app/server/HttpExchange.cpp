#include "server/HttpExchange.h"

#include "server/LocalFileError.h"
#include "server/WebAddress.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <memory>

namespace kavira {

namespace {

// Read from the reply in pieces of at most this size, so that one read never holds much more than
// the cap allows.
constexpr qint64 kReadPiece = 256 * 1024;
// What Qt's network thread may read ahead of this one. Without a bound it reads as fast as the
// server sends and queues it all for this thread, so memory would grow with a fast endless reply
// however soon this side gives up.
constexpr qint64 kReadAhead = 1024 * 1024;

struct DeleteLater
{
    void operator()(QObject* object) const { object->deleteLater(); }
};

// What the signal handlers of one exchange found, read after it ended.
struct Progress
{
    QByteArray body;
    qint64 received = 0;
    // Set once the exchange is being aborted for one of the reasons below; later bytes are dropped.
    bool stopped = false;
    bool tooLarge = false;
    bool overdue = false;
    bool redirectRefused = false;
    QString sinkError;
};

TransportFailure::Kind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        // The reasons this exchange aborts itself for are known by their flags; what is left is
        // the transfer time-out of the request.
        return TransportFailure::Kind::ReceiveTimeout;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return TransportFailure::Kind::ConnectTimeout;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return TransportFailure::Kind::ConnectionError;
    default:
        return TransportFailure::Kind::Other;
    }
}

// Errors that, once the status line and headers have arrived, mean that the body could not be
// had whole: the connection closed before its end, the framing of the body broke, or it could not
// be decoded (Qt's own check on a compressed body that expands too far ends the exchange with
// UnknownContentError before any of it is handed over).
bool isBodyError(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::ProtocolFailure ||
           error == QNetworkReply::UnknownContentError;
}

TransportFailure unreadable(QString message)
{
    return TransportFailure{TransportFailure::Kind::UnreadableReply, true, std::nullopt, std::move(message)};
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

} // namespace

QCoro::Task<HttpExchange::Outcome> HttpExchange::run(QNetworkAccessManager& manager, QNetworkRequest request,
                                                     QByteArray verb, QHttpMultiPart* multipart,
                                                     Limits limits, QIODevice* sink)
{
    request.setTransferTimeout(static_cast<int>(limits.inactivity.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);

    QNetworkReply* raw =
        multipart ? manager.post(request, multipart) : manager.sendCustomRequest(request, verb);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(raw);
    raw->setReadBufferSize(kReadAhead);
    if (multipart) {
        multipart->setParent(raw);
    }
    const auto progress = std::make_shared<Progress>();

    // The abort is queued: aborting inside a signal of the reply would resume the awaiting
    // coroutine, and whatever runs after it, in the middle of that signal.
    const auto stop = [raw, progress] {
        progress->stopped = true;
        QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    const auto consume = [raw, progress, sink, stop, cap = limits.maxBodyBytes] {
        const bool keep = isSuccess(raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        // Once stopped nothing more is read: the full read buffer holds the network thread back
        // until the abort comes.
        while (!progress->stopped && raw->bytesAvailable() > 0) {
            const QByteArray piece = raw->read(std::min(raw->bytesAvailable(), kReadPiece));
            if (piece.isEmpty()) {
                return;
            }
            if (piece.size() > cap - progress->received) {
                progress->tooLarge = true;
                stop();
                return;
            }
            progress->received += piece.size();
            if (!keep) {
                continue;
            }
            if (!sink) {
                progress->body.append(piece);
            } else if (sink->write(piece) != piece.size()) {
                progress->sinkError = sink->errorString();
                stop();
                return;
            }
        }
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, consume);
    QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, progress, stop](const QUrl& target) {
        const QUrl resolved = raw->url().resolved(target);
        if (resolved.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0) {
            Q_EMIT raw->redirectAllowed();
        } else {
            progress->redirectRefused = true;
            stop();
        }
    });
    auto* deadline = new QTimer(raw);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, raw, [raw, progress] {
        progress->overdue = true;
        progress->stopped = true;
        raw->abort();
    });
    deadline->start(limits.deadline);

    co_await raw;
    deadline->stop();
    consume();

    const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool hasReply = statusAttribute.isValid();
    const int status = statusAttribute.toInt();
    if (!progress->sinkError.isEmpty()) {
        throw LocalFileError("cannot write the download: " + progress->sinkError.toStdString());
    }
    if (progress->redirectRefused) {
        co_return TransportFailure{TransportFailure::Kind::RefusedRedirect, true, std::nullopt,
                                   QStringLiteral("the server redirected to an address that is not https")};
    }
    if (progress->tooLarge) {
        co_return unreadable(
            QStringLiteral("the reply is longer than the %1 bytes accepted").arg(limits.maxBodyBytes));
    }
    if (progress->overdue) {
        co_return TransportFailure{
            TransportFailure::Kind::ReceiveTimeout, hasReply, std::nullopt,
            QStringLiteral("the exchange did not end within %1 ms").arg(limits.deadline.count())};
    }
    const QString message = WebAddress::withoutAddresses(raw->errorString());
    if (hasReply && !isSuccess(status)) {
        co_return TransportFailure{TransportFailure::Kind::BadReply, true, std::nullopt, message};
    }
    if (raw->error() != QNetworkReply::NoError) {
        if (hasReply && isBodyError(raw->error())) {
            co_return unreadable(QStringLiteral("the reply's body could not be read whole: ") + message);
        }
        co_return TransportFailure{kindOf(raw->error()), hasReply, std::nullopt, message};
    }
    // Qt drops Content-Length when it decodes a compressed body (the length was the encoded one),
    // so an announced length here is the length of the bytes read.
    const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() != progress->received) {
        co_return unreadable(QStringLiteral("the reply ended after %1 of the %2 bytes it announced")
                                 .arg(progress->received)
                                 .arg(announced.toLongLong()));
    }
    co_return Reply{status, raw->rawHeader("Content-Type"), std::move(progress->body)};
}

} // namespace kavira
