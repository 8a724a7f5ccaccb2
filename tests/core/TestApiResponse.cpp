// Reading the service's replies: the envelope with its refused/accepted rule, the account reply
// and the version information with the update decision.
#include "server/AccountReply.h"
#include "server/ApiResponse.h"
#include "server/ReplyFormatError.h"
#include "server/VersionInfo.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kavira {
namespace {

// Text that does not parse is reported as a test failure without stopping the test. Anything but a
// top-level object becomes a null value, so bodies for these tests have to be objects.
QJsonValue json(const char* text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue();
}

// Both halves of the rule are needed. Code 7 with a message is refused, but code 7 alone is
// accepted, and so is code 0 with a message. A null field counts as absent, which makes an empty
// object an accepted reply.
TEST(ApiResponse, RefusedOnlyWithNonZeroOrAbsentCodeAndAMessage)
{
    const struct
    {
        const char* body;
        bool refused;
    } cases[] = {
        {R"j({"error_code":0,"error_message":"fine","data":{}})j", false},
        {R"j({"error_code":7,"error_message":"Wrong password."})j", true},
        {R"j({"error_message":"no code counts as not 0"})j", true},
        {R"j({"error_code":null,"error_message":"null code too"})j", true},
        {R"j({"error_code":7})j", false},
        {R"j({"error_code":7,"error_message":null})j", false},
        {R"j({})j", false},
    };
    for (const auto& c : cases) {
        const ApiResponse response = ApiResponse::read(json(c.body));
        EXPECT_EQ(response.isRefused(), c.refused) << c.body;
        EXPECT_EQ(response.isAccepted(), !c.refused) << c.body;
    }
}

TEST(ApiResponse, WrongFormsThrow)
{
    // A reply that is plain text, such as an HTML page from something in between, is no envelope
    // at all.
    EXPECT_THROW(ApiResponse::read(QJsonValue(QStringLiteral("<html>ok</html>"))), ReplyFormatError);
    // Each body has one known field of the wrong type: a text or fractional code, a numeric
    // message, and data that is not an object. None of them is converted.
    for (const char* body : {R"j({"error_code":"0"})j", R"j({"error_code":1.5})j", R"j({"error_message":3})j",
                             R"j({"data":[1,2]})j", R"j({"data":"x"})j"}) {
        EXPECT_THROW(ApiResponse::read(json(body)), ReplyFormatError) << body;
    }
}

TEST(AccountReply, ReadsStatusHintAndTokenFromData)
{
    // The hint travels under the key "hit", and unknown keys such as "extra" are ignored.
    const AccountReply full = readAccountReply(
        json(R"j({"error_code":0,"data":{"status":1,"hit":"my cat","token":"t0k","extra":[1]}})j"));
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.hint, QStringLiteral("my cat"));
    EXPECT_EQ(full.token, QStringLiteral("t0k"));

    // Accepted does not mean that a status is there; callers have to check the optional
    // separately.
    const AccountReply noData = readAccountReply(json(R"j({"error_code":0})j"));
    EXPECT_TRUE(noData.isAccepted());
    EXPECT_FALSE(noData.status.has_value());

    // Null and missing fields both end as empty optionals, and the data is read even without an
    // error_code.
    const AccountReply nulls = readAccountReply(json(R"j({"data":{"status":2,"hit":null}})j"));
    EXPECT_EQ(nulls.status, 2);
    EXPECT_FALSE(nulls.hint.has_value());
    EXPECT_FALSE(nulls.token.has_value());

    for (const char* body : {R"j({"data":{"status":"1"}})j", R"j({"data":{"status":1.5}})j",
                             R"j({"data":{"status":1,"hit":5}})j", R"j({"data":{"status":1,"token":{}}})j"}) {
        EXPECT_THROW(readAccountReply(json(body)), ReplyFormatError) << body;
    }
}

TEST(VersionInfo, OffersUpdateOnlyForAGreaterDecimalVersion)
{
    const struct
    {
        const char* version; // nullptr: absent
        bool offered;
    } cases[] = {
        {"1.0", false},   {"1.00", false}, {"1.1", true},  {"1.10", true}, {"2", true},      {"0.9", false},
        {"1.0.1", false}, {"abc", false},  {"inf", false}, {"", false},    {nullptr, false},
    };
    for (const auto& c : cases) {
        VersionInfo info;
        if (c.version) {
            info.version = QString::fromLatin1(c.version);
        }
        EXPECT_EQ(info.offersUpdate(QStringLiteral("1.0")), c.offered) << (c.version ? c.version : "absent");
    }
}

TEST(VersionInfo, ReadsFieldsForceAndOpenableAddresses)
{
    const VersionInfo forced = VersionInfo::read(json(
        R"j({"error_code":0,"data":{"version":"1.1","upgrade_url":"https://get.example.com/kavira","help_url":"javascript:alert(1)","force":1,"contact_url":"x"
}
})j"));
    EXPECT_EQ(forced.version, QStringLiteral("1.1"));
    // Only force 1 takes the choice away; 0 and an absent field, checked below, both leave it.
    EXPECT_FALSE(forced.mayDecline());
    ASSERT_TRUE(forced.openableUpgradeUrl().has_value());
    EXPECT_EQ(forced.openableUpgradeUrl()->toString(), QStringLiteral("https://get.example.com/kavira"));
    // The address is present in the reply but its scheme is not a web one, so it is withheld from
    // opening without making the whole reply invalid.
    EXPECT_FALSE(forced.openableHelpUrl().has_value());

    EXPECT_TRUE(VersionInfo::read(json(R"j({"data":{"force":0}})j")).mayDecline());
    EXPECT_TRUE(VersionInfo::read(json(R"j({"data":{}})j")).mayDecline());

    // A refused reply is kept as it is: it simply has no version.
    const VersionInfo refused = VersionInfo::read(json(R"j({"error_code":3,"error_message":"no"})j"));
    EXPECT_TRUE(refused.isRefused());
    EXPECT_FALSE(refused.offersUpdate(QStringLiteral("1.0")));

    // A version sent as a number is a reply of the wrong form.
    EXPECT_THROW(VersionInfo::read(json(R"j({"data":{"version":1.1}})j")), ReplyFormatError);
    // The same strictness the other way round: force must be a number, and the text "1" is not
    // converted.
    EXPECT_THROW(VersionInfo::read(json(R"j({"data":{"force":"1"}})j")), ReplyFormatError);
}

TEST(VersionInfo, OnlyAbsoluteWebAddressesAreOpenable)
{
    const struct
    {
        const char* address;
        bool openable;
    } cases[] = {
        {"https://example.com/help", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM/x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/relative/path", false},
        {"example.com", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& c : cases) {
        VersionInfo info;
        // Set directly, without read(), because the check is made when the address is asked for
        // and not while the reply is parsed.
        info.helpUrl = QString::fromLatin1(c.address);
        EXPECT_EQ(info.openableHelpUrl().has_value(), c.openable) << c.address;
    }
}

} // namespace
} // namespace kavira
