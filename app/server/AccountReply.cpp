#include "server/AccountReply.h"

namespace kavira {

AccountReply readAccountReply(const QJsonValue& body)
{
    AccountReply reply;
    static_cast<ApiResponse&>(reply) = ApiResponse::read(body);
    if (!reply.data) {
        return reply;
    }
    reply.status = ApiResponse::integerField(*reply.data, QStringLiteral("status"));
    reply.hint = ApiResponse::textField(*reply.data, QStringLiteral("hit"));
    reply.token = ApiResponse::textField(*reply.data, QStringLiteral("token"));
    return reply;
}

} // namespace kavira
