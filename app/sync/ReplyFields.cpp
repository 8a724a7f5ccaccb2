/*
 * Turns loosely typed JSON fields into checked C++ values. The readers look a key up, settle the
 * missing case where the field may be missing, and check the JSON type before returning, because
 * Qt's own conversions quietly give a default for a wrong type. Mismatches end in wrongType, so
 * the caller gets an exception and no value. No state is kept between calls.
 */
#include "sync/ReplyFields.h"

#include "server/ReplyFormatError.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace kavira::replyfields {

namespace {

[[noreturn]] void wrongType(const QString& key, const char* expected)
{
    throw ReplyFormatError("the reply field \"" + key.toStdString() + "\" is not " + expected);
}

bool isMissing(const QJsonValue& value)
{
    // An absent key arrives as Undefined, which Qt keeps distinct from a JSON null, so both need a
    // test.
    return value.isUndefined() || value.isNull();
}

} // namespace

double requiredNumber(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        wrongType(key, "a number");
    }
    return value.toDouble();
}

double stamp(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (isMissing(value)) {
        return 0;
    }
    double number = 0;
    bool ok = false;
    if (value.isDouble()) {
        number = value.toDouble();
        ok = true;
    } else if (value.isString()) {
        // "12.5" gives 12.5, while "abc" leaves ok false and throws. Qt converts "inf"
        // successfully, so only the finite test below refuses it.
        number = value.toString().toDouble(&ok);
    }
    if (!ok || !std::isfinite(number)) {
        wrongType(key, "a number");
    }
    return number;
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (isMissing(value)) {
        return std::nullopt;
    }
    // A text converts to 0 here, so isDouble() must stay in the test below. 3.0 passes as 3, 3.5
    // throws.
    const double number = value.toDouble();
    // Whole numbers within +-2^53 are exact in a JSON double.
    if (!value.isDouble() || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0) {
        wrongType(key, "an integer");
    }
    return static_cast<qint64>(number);
}

qint64 requiredInteger(const QJsonObject& object, const QString& key)
{
    const std::optional<qint64> number = optionalInteger(object, key);
    if (!number) {
        wrongType(key, "an integer");
    }
    return *number;
}

std::optional<QString> optionalText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (isMissing(value)) {
        return std::nullopt;
    }
    if (!value.isString()) {
        wrongType(key, "a text");
    }
    return value.toString();
}

QJsonArray optionalArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (isMissing(value)) {
        return {};
    }
    if (!value.isArray()) {
        wrongType(key, "an array");
    }
    return value.toArray();
}

} // namespace kavira::replyfields
