#pragma once

#include "server/ApiResponse.h"

#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

namespace kavira {

// The reply of the version check: the envelope, and from "data" (when present) "version" (text,
// a decimal number), "upgrade_url", "help_url" and "force" (1: the update cannot be declined).
struct VersionInfo : ApiResponse
{
    std::optional<QString> version;
    std::optional<QString> upgradeUrl;
    std::optional<QString> helpUrl;
    std::optional<int> force;

    // Throws ReplyFormatError for a body that is not an object or a field of another type.
    static VersionInfo read(const QJsonValue& body);

    // Whether the update dialog is offered: version reads as a decimal number greater than the
    // installed one. Absent, or not a number ("1.0.1"), offers nothing.
    bool offersUpdate(const QString& installedVersion) const;
    // Only force == 1 takes the cancel button away.
    bool mayDecline() const { return force.value_or(0) != 1; }
    // The addresses that may be handed to the browser: absolute http(s) only.
    std::optional<QUrl> openableUpgradeUrl() const;
    std::optional<QUrl> openableHelpUrl() const;

    // A decimal number ("1.1", "1.10", " 2 "); none for anything else, infinities included.
    static std::optional<double> decimalValue(const QString& text);
};

} // namespace kavira
