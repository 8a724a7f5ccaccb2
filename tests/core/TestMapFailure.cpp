// Mapping transport failures to codes and messages; each failure publishes exactly one
// NetworkFailed with the same code and message.
#include "VaultFixture.h"
#include "server/ApiTransport.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kavira {
namespace {

using Kind = TransportFailure::Kind;

// Each test starts with the en_US texts loaded from the source tree and ends with an empty table.
// TextTable::instance() is shared by the whole process, so texts left behind would reach whatever
// test runs next.
class MapFailure : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadTextsFrom(QStringLiteral(KAVIRA_TEST_SOURCE_DIR "/resource/locale"), QStringLiteral("en_US"));
    }
    void TearDown() override { TextTable::instance().clear(); }
};

// Runs one failure per row through mapFailure and checks the returned result and the published
// event against the same expected code and message, so the two cannot drift apart.
TEST_F(MapFailure, CodesMessagesAndOneEventEach)
{
    const struct
    {
        // The kind alone does not settle the code. The two ReceiveTimeout rows differ only in the
        // flag after the kind, and that moves the code from -2 to -3. The message text counts too:
        // ConnectionError with the flag false gives -3 for "Connection closed" but -7 for
        // "Connection refused".
        TransportFailure failure;
        int code;
        // When a key is set, the expected message is its translation and ownMessage is not read,
        // hence the "" in those rows.
        const char* key; // nullptr: the failure's own message
        const char* ownMessage;
    } cases[] = {
        {{Kind::ConnectionError, true, -1, QStringLiteral("no network connection")},
         -1,
         LocaleKey::NetworkError,
         ""},
        {{Kind::ConnectTimeout, true, std::nullopt, QString()}, -2, LocaleKey::NetworkTimeout, ""},
        {{Kind::ReceiveTimeout, true, std::nullopt, QStringLiteral("Operation canceled")},
         -2,
         LocaleKey::NetworkTimeout,
         ""},
        // A time-out without a reply is -3, not -2.
        {{Kind::ReceiveTimeout, false, std::nullopt, QStringLiteral("Operation canceled")},
         -3,
         LocaleKey::ResponseNull,
         ""},
        {{Kind::ConnectionError, false, std::nullopt, QStringLiteral("Connection closed")},
         -3,
         LocaleKey::ResponseNull,
         ""},
        {{Kind::Cancelled, false, std::nullopt, QString()}, -3, LocaleKey::ResponseNull, ""},
        {{Kind::BadReply, true, std::nullopt, QStringLiteral("server replied: Internal Server Error")},
         -4,
         LocaleKey::ResponseError,
         ""},
        {{Kind::Other, true, std::nullopt, QStringLiteral("the reply is not valid JSON")},
         -5,
         LocaleKey::NetworkOtherError,
         ""},
        {{Kind::SendTimeout, true, std::nullopt, QString()}, -5, LocaleKey::NetworkOtherError, ""},
        // A body cut short, over the cap or not the JSON it declares: not a network error.
        {{Kind::UnreadableReply, true, std::nullopt,
          QStringLiteral("the reply ended after 40000 of 1000000 bytes")},
         -5,
         LocaleKey::ReplyUnreadable,
         ""},
        {{Kind::RefusedRedirect, true, std::nullopt, QStringLiteral("the server redirected to http")},
         -4,
         LocaleKey::RedirectRefused,
         ""},
        {{Kind::ConnectionError, false, std::nullopt, QStringLiteral("Connection refused")},
         -7,
         nullptr,
         "Connection refused"},
        {{Kind::BadReply, true, std::nullopt, QStringLiteral("read: Connection reset by peer")},
         -7,
         nullptr,
         "read: Connection reset by peer"},
        // An address in the failure's own message (its query may hold a digest) never gets out.
        {{Kind::ConnectionError, false, std::nullopt,
          QStringLiteral("Connection refused for http://127.0.0.1:9/v2/api/apps/userLogin?password=abc")},
         -7,
         nullptr,
         "Connection refused for <address>"},
    };
    for (const auto& c : cases) {
        // Created before the call and anew for each row, so the count checked below covers this
        // row's event and no earlier one.
        test::EventRecorder<NetworkFailed> events;
        const TransportResult result = ApiTransport::mapFailure(c.failure);
        const QString message =
            c.key ? translate(QString::fromLatin1(c.key)) : QString::fromLatin1(c.ownMessage);
        // If the lookup handed back the bare key, expected and actual could match without any text
        // having been found. This check rules that out.
        if (c.key) {
            ASSERT_NE(message, QString::fromLatin1(c.key)) << "the English texts are not loaded";
        }
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.code, c.code) << c.failure.message.toStdString();
        EXPECT_EQ(result.body.toString(), message);
        const auto& received = events.received();
        // An ASSERT, because front() on an empty list is undefined behaviour. Failing here also
        // ends the test, leaving later rows unchecked.
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received.front().code, c.code);
        EXPECT_EQ(received.front().message, message);
    }
}

} // namespace
} // namespace kavira
