/*
 * Runs the update check as one coroutine: it reads the device's identity, sends it in a signed
 * request, stores the parsed reply in AppState and then asks the page for a dialog if the reply
 * offers a higher version. Each early exit shows nothing, and a std::exception thrown on the way
 * ends in the log.
 */
#include "server/VersionCheck.h"

#include "server/AccountRequests.h"
#include "server/ApiTransport.h"
#include "server/DeviceIdentity.h"
#include "server/UpdatePrompt.h"
#include "server/VersionInfo.h"
#include "session/AppState.h"

#include <QDebug>

#include <exception>

namespace kavira {

QCoro::Task<void> VersionCheck::checkForUpdate(UpdatePrompt& page)
{
    try {
        const DeviceIdentity identity = co_await readDeviceIdentity();
        RequestParams params;
        params.set(QStringLiteral("name"), QString::fromLatin1(AccountRequests::kApplicationName));
        params.set(QStringLiteral("device_id"), identity.deviceId);
        params.set(QStringLiteral("device"), identity.computerName);
        params.set(QStringLiteral("device_type"), identity.productName);
        params.set(QStringLiteral("device_version"), identity.csdVersion);
        auto pending =
            ApiTransport::sendSigned(QStringLiteral("v2/api/apps/versionInfo"), std::move(params), true);
        const TransportResult result = co_await pending;
        if (!result.ok) {
            qDebug() << "version check: code" << result.code;
            co_return;
        }
        // Parsing comes before the store, so a malformed body throws here and leaves the earlier
        // value in AppState untouched.
        auto info = std::make_shared<const VersionInfo>(VersionInfo::read(result.body));
        AppState::instance().setVersionInfo(info);
        qDebug().noquote() << "version check: upgrade address" << info->upgradeUrl.value_or(QString());
        // With "1.0" installed, an offered "1.1" goes on to the dialog, while "1.0" ends here with
        // the reply already stored.
        if (!info->offersUpdate(QString::fromLatin1(kInstalledVersion))) {
            co_return;
        }
        page.showUpdateDialog(info->openableUpgradeUrl(), info->mayDecline());
    } catch (const std::exception& error) {
        // A reply of the wrong form (or a missing configuration): no dialog, nothing stored.
        qDebug() << "version check ended:" << error.what();
    }
}

} // namespace kavira
