// The reply of sign-in, account creation and activation, read as the account operations read it.
#include "server/AccountReply.h"

#include "FuzzSupport.h"
#include "server/ReplyFormatError.h"

using namespace kavira;
using fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QJsonValue> body = fuzz::jsonBody(fuzz::bytesOf(data, size));
    if (!body) {
        return 0;
    }
    AccountReply reply;
    try {
        reply = readAccountReply(*body);
    } catch (const ReplyFormatError&) {
        return 0;
    }
    expect(reply.isRefused() != reply.isAccepted(), "a reply is either refused or accepted");
    // A refusal is shown with the server's message.
    expect(!reply.isRefused() || reply.errorMessage.has_value(), "a refusal carries a message");
    expect(reply.data || (!reply.status && !reply.hint && !reply.token), "fields come only from data");
    if (reply.hint) {
        // A hint is kept and shown at most kMaxHintLength units long, cut from the front of the sent one.
        const QString sent = *ApiResponse::textField(*reply.data, QStringLiteral("hit"));
        expect(reply.hint->size() <= kMaxHintLength, "a hint is capped");
        expect(sent.startsWith(*reply.hint), "a capped hint is the start of the one sent");
        expect(sent.size() <= kMaxHintLength || reply.hint->size() >= kMaxHintLength - 1,
               "a hint is cut at the cap, not before");
    }
    return 0;
}
