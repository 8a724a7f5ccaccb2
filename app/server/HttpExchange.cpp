#include "server/HttpExchange.h"

#include "server/WebAddress.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace kavira {

namespace {

struct DeleteLater
{
    void operator()(QObject* object) const { object->deleteLater(); }
};

TransportFailure::Kind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        // Nothing else aborts an exchange: the transfer time-out of the request ended it.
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

} // namespace

QCoro::Task<HttpExchange::Outcome> HttpExchange::run(QNetworkAccessManager& manager, QNetworkRequest request,
                                                     QByteArray verb, QHttpMultiPart* multipart,
                                                     std::chrono::milliseconds inactivityTimeout)
{
    request.setTransferTimeout(static_cast<int>(inactivityTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);

    QNetworkReply* raw =
        multipart ? manager.post(request, multipart) : manager.sendCustomRequest(request, verb);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(raw);
    if (multipart) {
        multipart->setParent(raw);
    }
    auto redirectRefused = std::make_shared<bool>(false);
    QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, redirectRefused](const QUrl& target) {
        const QUrl resolved = raw->url().resolved(target);
        if (resolved.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0) {
            Q_EMIT raw->redirectAllowed();
        } else {
            *redirectRefused = true;
            raw->abort();
        }
    });

    co_await raw;

    const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool hasReply = statusAttribute.isValid();
    const int status = statusAttribute.toInt();
    if (*redirectRefused) {
        co_return TransportFailure{TransportFailure::Kind::BadReply, true, std::nullopt,
                                   QStringLiteral("the server redirected to an address that is not https")};
    }
    const QString message = WebAddress::withoutAddresses(raw->errorString());
    if (hasReply && (status < 200 || status > 299)) {
        co_return TransportFailure{TransportFailure::Kind::BadReply, true, std::nullopt, message};
    }
    if (raw->error() != QNetworkReply::NoError) {
        co_return TransportFailure{kindOf(raw->error()), hasReply, std::nullopt, message};
    }
    co_return Reply{status, raw->rawHeader("Content-Type"), raw->readAll()};
}

} // namespace kavira
