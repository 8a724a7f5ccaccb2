/*
 * Reads the reply envelope and gives the endpoint replies typed access to JSON fields. The
 * envelope goes through the same field readers that the extensions use, so a missing or null field
 * becomes an empty optional and a wrong type ends in wrongType, whose exception names the key. The
 * first bad field stops the reading, and no partly filled response is returned.
 */
#include "server/ApiResponse.h"

#include "server/ReplyFormatError.h"

#include <cmath>
#include <limits>

namespace kavira {

namespace {
[[noreturn]] void wrongType(const QString& key, const char* expected)
{
    throw ReplyFormatError("the reply field \"" + key.toStdString() + "\" is not " + expected);
}
} // namespace

ApiResponse ApiResponse::read(const QJsonValue& body)
{
    if (!body.isObject()) {
        throw ReplyFormatError("the reply is not a JSON object");
    }
    const QJsonObject object = body.toObject();
    ApiResponse response;
    response.errorCode = integerField(object, QStringLiteral("error_code"));
    response.errorMessage = textField(object, QStringLiteral("error_message"));
    response.data = objectField(object, QStringLiteral("data"));
    return response;
}

std::optional<int> ApiResponse::integerField(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    // JSON numbers arrive as doubles: only whole numbers in the int range are integers.
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number ||
        number < static_cast<double>(std::numeric_limits<int>::min()) ||
        number > static_cast<double>(std::numeric_limits<int>::max())) {
        wrongType(key, "an integer");
    }
    return static_cast<int>(number);
}

std::optional<QString> ApiResponse::textField(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        wrongType(key, "a text");
    }
    return value.toString();
}

std::optional<QJsonObject> ApiResponse::objectField(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isObject()) {
        wrongType(key, "an object");
    }
    return value.toObject();
}

} // namespace kavira
