#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kavira::replyfields {

// Readers for the record fields of the synchronisation replies. A value of another type than the
// field allows throws ReplyFormatError naming the key; absent and null count alike.

// A number; absent or null throws.
double requiredNumber(const QJsonObject& object, const QString& key);
// A number, or a text holding a decimal number; absent or null gives 0.
double stamp(const QJsonObject& object, const QString& key);
// A whole number; absent or null gives nothing.
std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key);
// A whole number; absent or null throws.
qint64 requiredInteger(const QJsonObject& object, const QString& key);
// A text; absent or null gives nothing.
std::optional<QString> optionalText(const QJsonObject& object, const QString& key);
// The array under key; absent or null gives an empty one.
QJsonArray optionalArray(const QJsonObject& object, const QString& key);

} // namespace kavira::replyfields
