#pragma once

#include "store/SqlRow.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace kavira {

// One Setting row. SettingEncrypt is neither read nor written.
struct SettingRow
{
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QString> value;
    std::optional<QDateTime> lastUpdate; // absent or NULL gives none

    static SettingRow fromRow(const SqlRow& row);
    // SettingName and SettingValue always; SettingID and LastUpdate only when set.
    QVariantMap toRow() const;

    bool operator==(const SettingRow&) const = default;
};

} // namespace kavira
