// Checks of signed requests: SIGN, "ts", and the form encoding the client uses.
#include "ServiceFixture.h"

namespace kavira::test {
namespace {

// Sends the same few requests with their signature or time stamp altered and checks the error
// code. SIGN covers the plain parameter values together with ts, so the tests compute it apart
// from the encoded text that travels. A bad signature gives 1002, a bad time 1003 and a repeated
// parameter 1001. Cases for one fault keep everything else valid, so the code can be traced to
// that fault.
class ServiceSigningTest : public ServiceFixture
{
};

// The order matters: the test of absent values changes device_version by its index, 4.
const TestClient::Params VersionParams{{"name", "kavira_win"},
                                       {"device_id", "MACHINE-1"},
                                       {"device", "DESKTOP"},
                                       {"device_type", "Windows 11"},
                                       {"device_version", "SP1"}};

TEST_P(ServiceSigningTest, RefusesUnsignedWronglySignedAndStaleRequestsOnGetAndPost)
{
    const Session session = activeAccount("sign@example.com");
    const TestClient::Params directoryParams{{"email", session.email}, {"token", session.token}};
    // The cases share one "now"; the margins around the 300 s window leave room for the seconds
    // the loop itself takes on a loaded machine.
    const long long now = std::stoll(client().now());
    // Yields a well-formed signature that belongs to another address, so the service has to
    // compare it with the values it received and not just check its form.
    TestClient::Params tampered = directoryParams;
    tampered[0].second = "other@example.com";
    tampered.emplace_back("ts", std::to_string(now));

    struct Case
    {
        const char* what;
        RequestTweak tweak;
        int expected;
    };
    // If the loop takes t seconds, a stamp 320 s ahead is only 320 - t ahead on arrival, still
    // refused for t below 20. One 270 s behind has grown to 270 + t, still accepted for t below
    // 30.
    const std::vector<Case> cases = {
        {"no SIGN", {.omitSign = true}, 1002},
        {"SIGN of other values", {.sign = client().signatureOf(tampered)}, 1002},
        {"SIGN that is not a digest", {.sign = "not-a-digest"}, 1002},
        {"no ts", {.omitTs = true}, 1003},
        {"ts 320 s behind", {.ts = std::to_string(now - 320)}, 1003},
        {"ts 320 s ahead", {.ts = std::to_string(now + 320)}, 1003},
        {"ts with a fraction", {.ts = std::to_string(now) + ".5"}, 1003},
        {"ts 270 s behind", {.ts = std::to_string(now - 270)}, 0},
        {"ts 270 s ahead", {.ts = std::to_string(now + 270)}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client().get(DirectoryPath, directoryParams, c.tweak).errorCode(), c.expected)
            << c.what << " (GET)";
        EXPECT_EQ(client().post(VersionPath, VersionParams, c.tweak).errorCode(), c.expected)
            << c.what << " (POST)";
    }
}

TEST_P(ServiceSigningTest, TsIsCheckedAgainstTheServiceClock)
{
    advanceClock(3600);
    EXPECT_EQ(client().post(VersionPath, VersionParams).errorCode(), 0)
        << "the test client follows the clock";
    // The test client's time has moved with the service, so the real time now lies 3600 s behind
    // it, far outside the window.
    const long long real = std::stoll(client().now()) - 3600;
    EXPECT_EQ(client().post(VersionPath, VersionParams, {.ts = std::to_string(real)}).errorCode(), 1003);
}

TEST_P(ServiceSigningTest, IdenticalRequestsWithinOneSecondAreAccepted)
{
    // With ts fixed, both requests carry the same signature. A service that refused signatures it
    // had seen before would fail the second one.
    const RequestTweak sameSecond{.ts = client().now()};
    EXPECT_EQ(client().post(VersionPath, VersionParams, sameSecond).errorCode(), 0);
    EXPECT_EQ(client().post(VersionPath, VersionParams, sameSecond).errorCode(), 0);
}

TEST_P(ServiceSigningTest, AnAbsentValueSignedAsNullIsAccepted)
{
    // The client sends an absent value as an empty field and signs it as "null".
    TestClient::Params params = VersionParams;
    params[4].second = "";
    TestClient::Params signedAs = params;
    signedAs[4].second = "null";
    // One stamp serves both the signature and the request; taken separately, they could fall into
    // different seconds and no longer match.
    const std::string ts = client().now();
    signedAs.emplace_back("ts", ts);
    EXPECT_EQ(
        client().post(VersionPath, params, {.sign = client().signatureOf(signedAs), .ts = ts}).errorCode(),
        0);
}

TEST_P(ServiceSigningTest, FormEncodedValuesReachTheServiceUnchanged)
{
    // '+' travels as %2B and a space as '+'; the signature is over the values before encoding.
    const std::string email = "first+last@example.com";
    const std::string hint = "two words + a plus & an ampersand = 100% Grüße 你好";
    const std::string password = digestOf("pw");
    ASSERT_EQ(
        client().post(CreatePath, {{"email", email}, {"password", password}, {"hit", hint}}).errorCode(), 0);
    // Status 2 means that the account was found but is not active yet. Had the + in the address
    // turned into a space, no such account would exist.
    EXPECT_EQ(signIn(email, password).data().value("status", 0), 2)
        << "the GET query decodes to the signed values";
    ASSERT_EQ(client().post(ActivePath, {{"email", email}, {"code", latestCode(email)}}).errorCode(), 0);
    const auto signedIn = signIn(email, password);
    EXPECT_EQ(signedIn.data().value("hit", ""), hint);
}

TEST_P(ServiceSigningTest, RepeatedParameterIsRefused)
{
    const std::string ts = client().now();
    const TestClient::Params params{
        {"email", "a@example.com"}, {"email", "b@example.com"}, {"token", "t"}, {"ts", ts}};
    // Written by hand with the address given twice. The signature covers both values, so the
    // refusal with 1001 is due to the repetition and not to SIGN.
    const std::string query = "email=a%40example.com&email=b%40example.com&token=t&ts=" + ts;
    const auto reply =
        client().send("GET", DirectoryPath + "?" + query, {{"SIGN", client().signatureOf(params)}});
    EXPECT_EQ(reply.errorCode(), 1001) << reply.body;
}

INSTANTIATE_TEST_SUITE_P(Stores, ServiceSigningTest, AllStores, StoreName());

} // namespace
} // namespace kavira::test
