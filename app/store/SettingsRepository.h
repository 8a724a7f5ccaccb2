#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kavira {

// The Setting table of the open vault as name -> text value. Every operation needs a signed-in
// user (NotSignedIn) and lets database errors (StoreError) reach the caller.
class SettingsRepository
{
public:
    // SettingValue of the first row of that name; nothing when there is no row or it is NULL.
    static QCoro::Task<std::optional<QString>> getSetting(QString name);
    // Updates the value and LastUpdate of an existing name; otherwise adds a row with only name
    // and value (LastUpdate and SettingEncrypt NULL). Look-up and write are one worker job, so two
    // overlapping calls cannot add the same name twice.
    static QCoro::Task<void> setSetting(QString name, QString value);
    // "DefaultColor" -> DefaultColor::instance(), when the vault has a value (an unreadable one
    // gives transparent).
    static QCoro::Task<void> loadDefaultColor();
    // Stores the colour's RGB as six upper-case digits (alpha dropped), then makes it the shared
    // default colour.
    static QCoro::Task<void> saveDefaultColor(quint32 argb);
};

} // namespace kavira
