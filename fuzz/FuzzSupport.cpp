/*
 * Turns raw fuzz input into Qt values and ends the process on a broken expectation; targets wrap
 * their input with bytesOf, and those reading replies pass it on to jsonBody.
 */
#include "FuzzSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cstdio>
#include <cstdlib>

namespace kavira::fuzz {

QByteArray bytesOf(const uint8_t* data, size_t size)
{
    // Owns nothing: data must outlive the array and its shared copies.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

std::optional<QJsonValue> jsonBody(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

void fail(const char* expectation)
{
    std::fprintf(stderr, "fuzz expectation broken: %s\n", expectation);
    // abort() need not flush open streams.
    std::fflush(stderr);
    std::abort();
}

} // namespace kavira::fuzz
