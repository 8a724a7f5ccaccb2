/*
 * Turns a decoded reply body into an AccountReply: the envelope is read first, then the account
 * fields, which stay empty when there is no "data".
 */
#include "server/AccountReply.h"

namespace kavira {

QString cappedHint(const QString& text)
{
    if (text.size() <= kMaxHintLength) {
        return text;
    }
    qsizetype length = kMaxHintLength;
    // With 1000 units kept, a high surrogate at index 999 would lose its partner at index 1000, so
    // the cut moves to 999 units.
    if (text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    return text.left(length);
}

AccountReply readAccountReply(const QJsonValue& body)
{
    AccountReply reply;
    static_cast<ApiResponse&>(reply) = ApiResponse::read(body);
    if (!reply.data) {
        return reply;
    }
    reply.status = ApiResponse::integerField(*reply.data, QStringLiteral("status"));
    reply.hint = ApiResponse::textField(*reply.data, QStringLiteral("hit"));
    if (reply.hint && reply.hint->size() > kMaxHintLength) {
        reply.hint = cappedHint(*reply.hint);
    }
    reply.token = ApiResponse::textField(*reply.data, QStringLiteral("token"));
    return reply;
}

} // namespace kavira
