/*
 * Signs and sends requests, uploads and downloads files, and turns each outcome into a
 * TransportResult. A signed request passes through send, which adds "ts", signs the parameters and
 * hands the same parameters to ApiClient as a URL query or a form. Signed requests, uploads and
 * downloads end in resultOf, which passes a success on and gives a failure to mapFailure, where
 * code and message are chosen and NetworkFailed is published. For JSON kept as text, a decoding
 * failure is reported when decoded is called.
 */
#include "server/ApiTransport.h"

#include "protect/Digests.h"
#include "server/ApiClient.h"
#include "server/DownloadClient.h"
#include "server/LocalFileError.h"
#include "server/ServiceConfig.h"
#include "server/WebAddress.h"
#include "shell/DecimalText.h"
#include "shell/EventBus.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>

#include <algorithm>

namespace kavira {

namespace {

ApiTransport::Clock& clock()
{
    static ApiTransport::Clock current;
    return current;
}

qint64 nowMicroseconds()
{
    const ApiTransport::Clock& injected = clock();
    // The system clock is read in milliseconds, so its last three digits are zero; an injected
    // clock supplies microseconds itself.
    return injected ? injected() : QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000;
}

QHttpPart textPart(const QString& name, const std::optional<QString>& value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setBody(value.value_or(QString()).toUtf8());
    return part;
}

// The result has no parent: the caller must pass it on to ApiClient::post, which takes ownership.
QHttpMultiPart* formBody(const RequestParams& params)
{
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const RequestParams::Entry& entry : params.entries()) {
        multipart->append(textPart(entry.first, entry.second));
    }
    return multipart;
}

} // namespace

void ApiTransport::setClock(Clock newClock)
{
    clock() = std::move(newClock);
}

QString ApiTransport::timestampText(qint64 microsecondsSinceEpoch)
{
    const QString seconds = shortestDecimal(static_cast<double>(microsecondsSinceEpoch) * 1e-6);
    // 1700000000500000 microseconds are about 1700000000.5 seconds, which gives "1700000000".
    // Without a "." indexOf returns -1, and left(-1) keeps the whole text.
    return seconds.left(seconds.indexOf(QLatin1Char('.')));
}

QString ApiTransport::requestSignature(const RequestParams& params, const QString& signatureSecret)
{
    // A copy is sorted, so the parameters themselves keep the insertion order in which they are
    // sent. With b = "2", a = "1" and c absent, the joined text is "12null", followed by the
    // secret. The stable sort leaves entries with equal keys in insertion order.
    QList<RequestParams::Entry> sorted = params.entries();
    // QString's operator< compares UTF-16 code units: "device" < "device_id", "_" < "a".
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const RequestParams::Entry& a, const RequestParams::Entry& b) { return a.first < b.first; });
    QString joined;
    for (const RequestParams::Entry& entry : sorted) {
        joined += entry.second.value_or(QStringLiteral("null"));
    }
    return md5Hex(joined + signatureSecret);
}

QString ApiTransport::requestSignature(const RequestParams& params)
{
    return requestSignature(params, ServiceConfig::current().signatureSecret());
}

TransportResult ApiTransport::mapFailure(const TransportFailure& failure)
{
    using Kind = TransportFailure::Kind;
    // Later tests override earlier ones, so their order decides the code. A receive time-out with
    // a reply and no marker ends at -2, but without a reply at -3. When no connection was reported
    // before sending, -5 is replaced by the marker -1. A refused or reset connection wins over all
    // of these, even when no reply came.
    int code = -5;
    if (failure.kind == Kind::ConnectTimeout || failure.kind == Kind::ReceiveTimeout) {
        code = -2;
    } else if (failure.kind == Kind::BadReply || failure.kind == Kind::RefusedRedirect) {
        code = -4;
    }
    if (!failure.hasReply) {
        code = -3;
    } else if (failure.markerCode) {
        code = *failure.markerCode;
    }
    if (!failure.message.isEmpty() && (failure.message.contains(QStringLiteral("Connection refused")) ||
                                       failure.message.contains(QStringLiteral("Connection reset")))) {
        code = -7;
    }

    QString message;
    switch (code) {
    case -1:
        message = translate(LocaleKey::NetworkError);
        break;
    case -2:
        message = translate(LocaleKey::NetworkTimeout);
        break;
    case -3:
        message = translate(LocaleKey::ResponseNull);
        break;
    case -4:
        message = translate(failure.kind == Kind::RefusedRedirect ? LocaleKey::RedirectRefused
                                                                  : LocaleKey::ResponseError);
        break;
    case -7:
        // The failure's own words; any address in it is removed before it reaches a log or toast.
        message = WebAddress::withoutAddresses(failure.message);
        break;
    default:
        message = translate(failure.kind == Kind::UnreadableReply ? LocaleKey::ReplyUnreadable
                                                                  : LocaleKey::NetworkOtherError);
        break;
    }
    EventBus::instance().publish(NetworkFailed{code, message});
    return TransportResult{QJsonValue(message), false, code, {}};
}

QString ApiTransport::failureMessage(const TransportResult& failed)
{
    if (failed.code == -7 || !failed.body.isString() || failed.body.toString().isEmpty()) {
        return translate(LocaleKey::ResponseNull);
    }
    return failed.body.toString();
}

TransportResult ApiTransport::resultOf(const ExchangeOutcome& outcome)
{
    // Call this once per outcome: each failure passed in publishes an event.
    if (const auto* failure = std::get_if<TransportFailure>(&outcome)) {
        return mapFailure(*failure);
    }
    return std::get<TransportResult>(outcome);
}

QCoro::Task<TransportResult> ApiTransport::sendSigned(QString path, RequestParams params, bool asForm)
{
    return send(std::move(path), std::move(params), asForm, false);
}

QCoro::Task<TransportResult> ApiTransport::sendSignedKeepingJson(QString path, RequestParams params)
{
    return send(std::move(path), std::move(params), false, true);
}

TransportResult ApiTransport::decoded(TransportResult result)
{
    // A decoded result carries no kept text and a failed one is not ok, so a second call returns
    // either unchanged and publishes nothing further.
    if (!result.ok || !result.json) {
        return result;
    }
    return resultOf(ApiClient::decodeJson(*result.json));
}

QCoro::Task<TransportResult> ApiTransport::send(QString path, RequestParams params, bool asForm,
                                                bool keepJson)
{
    const ServiceConfig& config = ServiceConfig::current();
    // "ts" must be set before signing, since the signature covers it; a parameter changed after
    // the next line would no longer match SIGN.
    params.set(QStringLiteral("ts"), timestampText(nowMicroseconds()));
    const QString signature = requestSignature(params, config.signatureSecret());

    // Built from encoded bytes: QUrlQuery would leave a literal "+" unencoded.
    QByteArray url = config.serviceBaseAddress().toEncoded() + path.toUtf8();
    if (!asForm) {
        url += '?' + params.toFormQuery();
    }
    QNetworkRequest request(QUrl::fromEncoded(url, QUrl::StrictMode));
    request.setRawHeader("SIGN", signature.toLatin1());

    ExchangeOutcome outcome;
    if (asForm) {
        // No Content-Type of our own: the HTTP layer sets multipart/form-data with its boundary.
        auto pending = ApiClient::instance().post(request, formBody(params));
        outcome = co_await pending;
    } else {
        request.setRawHeader("Content-Type", kJsonContentType);
        auto pending = ApiClient::instance().get(request, keepJson);
        outcome = co_await pending;
    }
    co_return resultOf(outcome);
}

QCoro::Task<TransportResult> ApiTransport::postFile(QUrl url, RequestParams fields, QString fileField,
                                                    QString filePath)
{
    // The file is opened before the form is built, so a failure to read it throws with no form to
    // free; the exception reaches whoever awaits the task.
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        throw LocalFileError("cannot read " + filePath.toStdString() + ": " +
                             file->errorString().toStdString());
    }
    QHttpMultiPart* multipart = formBody(fields);
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"")
                           .arg(fileField, QFileInfo(filePath).fileName()));
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    filePart.setBodyDevice(file.get());
    // setBodyDevice does not take ownership and the bytes are read while sending, so the file must
    // live as long as the multipart; as its child it is deleted with it.
    file.release()->setParent(multipart);
    multipart->append(filePart);

    auto pending = ApiClient::instance().post(QNetworkRequest(url), multipart);
    const ExchangeOutcome outcome = co_await pending;
    co_return resultOf(outcome);
}

QCoro::Task<TransportResult> ApiTransport::downloadFile(QUrl url, QString targetPath,
                                                        DownloadClient::OldFile oldFile,
                                                        DownloadClient::BodyEnd* bodyEnd)
{
    // A success comes back as DownloadClient gave it, while a failure goes through mapFailure like
    // that of a signed request.
    auto pending = DownloadClient::instance().download(std::move(url), targetPath, oldFile, bodyEnd);
    const ExchangeOutcome outcome = co_await pending;
    co_return resultOf(outcome);
}

} // namespace kavira
