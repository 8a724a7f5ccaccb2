/*
 * Reads and writes named text settings in the open vault, and carries the default colour between
 * its stored hex text and the shared DefaultColor. The colour functions go through getSetting and
 * setSetting, which first wait for the vault handle and then run their SQL through it.
 */
#include "store/SettingsRepository.h"

#include "store/ColorText.h"
#include "store/DefaultColor.h"
#include "store/VaultDatabase.h"
#include "store/VaultTime.h"

namespace kavira {

namespace {

const QString kSelect = QStringLiteral("SELECT SettingName, SettingValue FROM Setting WHERE SettingName = ?");

} // namespace

QCoro::Task<std::optional<QString>> SettingsRepository::getSetting(QString name)
{
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    QVariantList params{name};
    const QList<SqlRow> rows = co_await vault.query(kSelect, std::move(params));
    if (rows.isEmpty()) {
        co_return std::nullopt;
    }
    const QVariant value = rows.first().value(QStringLiteral("SettingValue"));
    // NULL reads the same as a missing row, while a stored empty text still comes back as a value.
    if (value.isNull()) {
        co_return std::nullopt;
    }
    co_return value.toString();
}

QCoro::Task<void> SettingsRepository::setSetting(QString name, QString value)
{
    const VaultHandle vault = co_await VaultDatabase::instance().vault();
    // The job holds its own copies of name and value.
    auto pending = vault.run([name, value](SqlConnection& db) {
        if (!db.query(kSelect, {name}).isEmpty()) {
            db.execute(
                QStringLiteral("UPDATE Setting SET SettingValue = ?, LastUpdate = ? WHERE SettingName = ?"),
                {value, nowSeconds(), name});
        } else {
            db.insert(
                QStringLiteral("INSERT OR REPLACE INTO Setting (SettingName, SettingValue) VALUES (?, ?)"),
                {name, value});
        }
    });
    co_await pending;
}

QCoro::Task<void> SettingsRepository::loadDefaultColor()
{
    const std::optional<QString> stored = co_await getSetting(QStringLiteral("DefaultColor"));
    if (stored) {
        // The stored digits lack the '#' put back here: "1A2B3C" is parsed as "#1A2B3C".
        DefaultColor::instance().setValue(ColorText::parse(QLatin1Char('#') + *stored));
    }
}

QCoro::Task<void> SettingsRepository::saveDefaultColor(quint32 argb)
{
    // Stored first: if the write throws, the shared colour keeps its old value.
    co_await setSetting(QStringLiteral("DefaultColor"), ColorText::toHex(argb));
    DefaultColor::instance().setValue(argb);
}

} // namespace kavira
