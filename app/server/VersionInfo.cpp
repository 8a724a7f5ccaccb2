/*
 * Turns the version reply into optional fields and derives from them whether an update is offered
 * and which addresses may be opened. A version counts as one decimal number, not as a row of
 * dotted parts.
 */
#include "server/VersionInfo.h"

#include "server/WebAddress.h"

#include <cmath>

namespace kavira {

VersionInfo VersionInfo::read(const QJsonValue& body)
{
    VersionInfo info;
    // Assigns the base part alone, so the envelope is filled in while the version fields stay
    // empty until data is read.
    static_cast<ApiResponse&>(info) = ApiResponse::read(body);
    if (!info.data) {
        return info;
    }
    info.version = ApiResponse::textField(*info.data, QStringLiteral("version"));
    info.upgradeUrl = ApiResponse::textField(*info.data, QStringLiteral("upgrade_url"));
    info.helpUrl = ApiResponse::textField(*info.data, QStringLiteral("help_url"));
    info.force = ApiResponse::integerField(*info.data, QStringLiteral("force"));
    return info;
}

std::optional<double> VersionInfo::decimalValue(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

bool VersionInfo::offersUpdate(const QString& installedVersion) const
{
    if (!version) {
        return false;
    }
    const std::optional<double> offered = decimalValue(*version);
    const std::optional<double> installed = decimalValue(installedVersion);
    // "1.10" reads as 1.1, so it is not greater than "1.1" and is lower than "1.9".
    return offered && installed && *offered > *installed;
}

std::optional<QUrl> VersionInfo::openableUpgradeUrl() const
{
    return WebAddress::openable(upgradeUrl);
}

std::optional<QUrl> VersionInfo::openableHelpUrl() const
{
    return WebAddress::openable(helpUrl);
}

} // namespace kavira
