/*
 * Maps a Setting row to a record and back through the rowvalues helpers; columns the query did not
 * select simply leave their fields unset.
 */
#include "store/SettingRow.h"

#include "store/RowValues.h"

namespace kavira {

using namespace rowvalues;

SettingRow SettingRow::fromRow(const SqlRow& row)
{
    SettingRow setting;
    setting.id = optionalInteger(row, QStringLiteral("SettingID"));
    setting.name = optionalText(row, QStringLiteral("SettingName"));
    setting.value = optionalText(row, QStringLiteral("SettingValue"));
    setting.lastUpdate = optionalTime(row, QStringLiteral("LastUpdate"));
    return setting;
}

QVariantMap SettingRow::toRow() const
{
    QVariantMap row;
    if (id) {
        row.insert(QStringLiteral("SettingID"), *id);
    }
    // An unset name or value is written as an explicit NULL, unlike the id and time, whose columns
    // are then left out.
    row.insert(QStringLiteral("SettingName"), textValue(name));
    row.insert(QStringLiteral("SettingValue"), textValue(value));
    if (lastUpdate) {
        row.insert(QStringLiteral("LastUpdate"), timeValue(*lastUpdate));
    }
    return row;
}

} // namespace kavira
