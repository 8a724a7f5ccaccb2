#pragma once

#include "store/SqlRow.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

namespace kavira::rowvalues {

// Reading and writing the value kinds of the vault's columns; shared by the record conversions.

std::optional<qint64> optionalInteger(const SqlRow& row, const QString& column);
// The same for one value as the row holds it (an invalid QVariant for NULL); column names it in the
// error.
std::optional<qint64> optionalInteger(const QVariant& value, const QString& column);
std::optional<QString> optionalText(const SqlRow& row, const QString& column);
// Absent or NULL gives 0.
int flag(const SqlRow& row, const QString& column);
// Absent or NULL gives nothing.
std::optional<QDateTime> optionalTime(const SqlRow& row, const QString& column);
// Absent gives nothing (the query did not select it); NULL throws StoreError.
std::optional<QDateTime> requiredTime(const SqlRow& row, const QString& column);
// Absent gives nothing; NULL or empty gives the empty text without touching the cipher.
std::optional<QString> decrypted(const SqlRow& row, const QString& column, const QString& masterPassword);

QVariant integerValue(const std::optional<qint64>& value);
QVariant textValue(const std::optional<QString>& value);
QVariant timeValue(const QDateTime& time);

// "Alice" -> "A"; nothing for a missing or empty name. Keeps a surrogate pair whole.
std::optional<QString> iconFor(const std::optional<QString>& name);

} // namespace kavira::rowvalues
