/*
 * Builds the parameters of the account requests and hands them to ApiTransport::sendSigned, whose
 * last argument picks a GET (false) or a form POST (true). The signature is computed there, once
 * "ts" has been added, so nothing is signed here. The texts are taken by value because a suspended
 * coroutine can outlive the caller's strings.
 */
#include "server/AccountRequests.h"

#include "protect/Digests.h"
#include "server/ApiTransport.h"
#include "server/DeviceIdentity.h"

namespace kavira {

QCoro::Task<TransportResult> AccountRequests::sendSignIn(QString userName, QString masterPassword)
{
    const DeviceIdentity identity = co_await readDeviceIdentity();
    RequestParams params;
    params.set(QStringLiteral("email"), userName);
    // The same digest as sendCreateAccount sends, so the two must change together.
    params.set(QStringLiteral("password"), sha256Hex(masterPassword));
    params.set(QStringLiteral("device_id"), identity.deviceId);
    params.set(QStringLiteral("name"), QString::fromLatin1(kApplicationName));
    auto pending =
        ApiTransport::sendSigned(QStringLiteral("v2/api/apps/userLogin"), std::move(params), false);
    co_return co_await pending;
}

QCoro::Task<TransportResult> AccountRequests::sendCreateAccount(QString email, QString masterPassword,
                                                                QString hint)
{
    RequestParams params;
    params.set(QStringLiteral("email"), email);
    params.set(QStringLiteral("password"), sha256Hex(masterPassword));
    params.set(QStringLiteral("hit"), hint);
    auto pending =
        ApiTransport::sendSigned(QStringLiteral("v2/api/apps/userCreate"), std::move(params), true);
    co_return co_await pending;
}

QCoro::Task<TransportResult> AccountRequests::sendActivation(QString userName, QString code)
{
    RequestParams params;
    params.set(QStringLiteral("email"), userName);
    params.set(QStringLiteral("code"), code);
    auto pending =
        ApiTransport::sendSigned(QStringLiteral("v2/api/apps/userActive"), std::move(params), true);
    co_return co_await pending;
}

} // namespace kavira
