#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kavira {

// The envelope every JSON reply of the service carries: "error_code", "error_message", "data".
// The endpoint replies (AccountReply, VersionInfo, ...) extend it with fields read from "data".
struct ApiResponse
{
    std::optional<int> errorCode;
    std::optional<QString> errorMessage;
    std::optional<QJsonObject> data;

    // Refused: the code is not 0 (an absent code counts as not 0) and a message is present.
    bool isRefused() const { return errorCode.value_or(-1) != 0 && errorMessage.has_value(); }
    // Every other reply is accepted, also one without data.
    bool isAccepted() const { return !isRefused(); }

    // The service's code for a sign-in token it does not know or no longer keeps.
    static constexpr int kTokenRefused = 3001;
    // Refused because of the token: signing in again gives one that is taken.
    bool refusesToken() const { return isRefused() && errorCode == kTokenRefused; }

    // Reads the envelope from a decoded body. Throws ReplyFormatError when the body is not a
    // JSON object or a field has another type than above; null counts as absent.
    static ApiResponse read(const QJsonValue& body);

    // Field readers for the extensions: absent or null gives none, another type throws
    // ReplyFormatError naming the key.
    static std::optional<int> integerField(const QJsonObject& object, const QString& key);
    static std::optional<QString> textField(const QJsonObject& object, const QString& key);
    static std::optional<QJsonObject> objectField(const QJsonObject& object, const QString& key);
};

} // namespace kavira
