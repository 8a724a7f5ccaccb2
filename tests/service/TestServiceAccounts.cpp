// Accounts, activation codes, rate limits and sign-in tokens.
#include "ServiceFixture.h"

#include <algorithm>
#include <cctype>
#include <thread>

namespace kavira::test {
namespace {

// Tests run against a live service through client(), with time moved by advanceClock() instead of
// waiting. The codes they expect: 1001 malformed request, 2001 address taken, 2002 failed sign-in,
// 2003 wrong activation code, 2004 code expired or used up, 2005 code repeated after activation,
// 2006 limit reached, 3001 token refused. A sign-in status of 1 means an active account, 2 one
// that still awaits activation.
class ServiceAccountsTest : public ServiceFixture
{
protected:
    // Sends the password as given, so callers pass digestOf(...) for a well-formed request.
    TestClient::Reply create(const std::string& email, const std::string& password)
    {
        return client().post(CreatePath, {{"email", email}, {"password", password}, {"hit", ""}});
    }
    TestClient::Reply activate(const std::string& email, const std::string& code)
    {
        return client().post(ActivePath, {{"email", email}, {"code", code}});
    }
    // Differs from the real code whatever that is, and keeps the form of six digits, so it is
    // refused for its value and not its shape.
    static std::string wrongCode(const std::string& code) { return code == "000000" ? "111111" : "000000"; }
};

TEST_P(ServiceAccountsTest, AddressIsUniqueRegardlessOfCaseAndNeverOverwritten)
{
    const Session first = activeAccount("Sam@Example.com", "first password");
    const auto again = create("sam@EXAMPLE.COM", digestOf("second password"));
    EXPECT_EQ(again.errorCode(), 2001);
    EXPECT_FALSE(again.errorMessage().empty());
    // The first password still works and the second does not, which shows that the refused
    // creation changed nothing in the stored account.
    EXPECT_EQ(signIn("SAM@example.com", first.password).data().value("status", 0), 1);
    EXPECT_EQ(signIn("sam@example.com", digestOf("second password")).errorCode(), 2002);
}

TEST_P(ServiceAccountsTest, WrongPasswordAndUnknownAddressGetTheSameRefusal)
{
    activeAccount("known@example.com");
    const auto wrongPassword = signIn("known@example.com", digestOf("guess"));
    const auto unknown = signIn("nobody@example.com", digestOf("guess"));
    EXPECT_EQ(wrongPassword.errorCode(), 2002);
    EXPECT_EQ(unknown.errorCode(), 2002);
    // Equal code and equal text: the reply must not tell a caller whether an address has an
    // account.
    EXPECT_EQ(wrongPassword.errorMessage(), unknown.errorMessage());
}

TEST_P(ServiceAccountsTest, MalformedAccountRequestsAreRefused)
{
    const std::string digest = digestOf("pw");
    std::string upperDigest = digest;
    for (char& c : upperDigest) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Each case breaks one thing in an otherwise valid request, so a refusal points to that rule.
    // The byte cases are invalid UTF-8: 0xC3 needs a continuation byte but meets "@", C0 AE spells
    // "." in two bytes, and ED A0 80 is the surrogate U+D800. Dropping a digit gives 63, and "g"
    // in front of those 63 gives the right length with a wrong character.
    const struct
    {
        const char* what;
        TestClient::Params params;
        int expected;
    } cases[] = {
        {"no at sign", {{"email", "no-at-sign"}, {"password", digest}, {"hit", ""}}, 1001},
        {"a line break",
         {{"email", "x@example.com\r\nBcc: y@example.com"}, {"password", digest}, {"hit", ""}},
         1001},
        {"a byte that starts no character",
         {{"email", "\xff@example.com"}, {"password", digest}, {"hit", ""}},
         1001},
        {"a cut character", {{"email", "a\xc3@example.com"}, {"password", digest}, {"hit", ""}}, 1001},
        {"an overlong form", {{"email", "\xc0\xae@example.com"}, {"password", digest}, {"hit", ""}}, 1001},
        {"a surrogate", {{"email", "\xed\xa0\x80@example.com"}, {"password", digest}, {"hit", ""}}, 1001},
        {"an empty password", {{"email", "x@example.com"}, {"password", ""}, {"hit", ""}}, 1001},
        {"no password", {{"email", "x@example.com"}, {"hit", ""}}, 1001},
        {"a password that is no digest", {{"email", "x@example.com"}, {"password", "pw"}, {"hit", ""}}, 1001},
        {"63 hex digits", {{"email", "x@example.com"}, {"password", digest.substr(1)}, {"hit", ""}}, 1001},
        {"65 hex digits", {{"email", "x@example.com"}, {"password", digest + "0"}, {"hit", ""}}, 1001},
        {"64 digits not all hex",
         {{"email", "x@example.com"}, {"password", "g" + digest.substr(1)}, {"hit", ""}},
         1001},
        {"upper-case hex", {{"email", "x@example.com"}, {"password", upperDigest}, {"hit", ""}}, 1001},
        {"a hint over 1000 bytes",
         {{"email", "x@example.com"}, {"password", digest}, {"hit", std::string(1001, 'h')}},
         1001},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client().post(CreatePath, c.params).errorCode(), c.expected) << c.what;
    }
    // Checked before the valid creation below, which has a mail of its own to send.
    EXPECT_EQ(outboxCount(), 0u);
    EXPECT_EQ(create("jürgen.müller@bücher.example", digest).errorCode(), 0) << "UTF-8 addresses are welcome";
}

TEST_P(ServiceAccountsTest, ActivationCodeIsSingleUse)
{
    const std::string email = "once@example.com";
    ASSERT_EQ(create(email, digestOf("pw")).errorCode(), 0);
    const std::string code = latestCode(email);
    // One wrong try must not use up the code, since the next line still activates with it.
    EXPECT_EQ(activate(email, wrongCode(code)).errorCode(), 2003);
    EXPECT_EQ(activate(email, code).errorCode(), 0);
    EXPECT_EQ(activate(email, code).errorCode(), 2005) << "a repeated code is refused";
    // An unknown address gets the same 2003 as a wrong code, so the reply does not reveal which
    // addresses exist.
    EXPECT_EQ(activate("unknown@example.com", code).errorCode(), 2003);
}

TEST_P(ServiceAccountsTest, FiveWrongTriesUseUpTheCodeAndSignInMailsAFreshOne)
{
    const std::string email = "tries@example.com";
    const std::string password = digestOf("pw");
    ASSERT_EQ(create(email, password).errorCode(), 0);
    const std::string code = latestCode(email);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(activate(email, wrongCode(code)).errorCode(), 2003) << "try " << i + 1;
    }
    // The fifth wrong try is still answered 2003; the code is dead from then on, so even the right
    // one gets 2004.
    EXPECT_EQ(activate(email, code).errorCode(), 2004) << "the right code after five wrong ones";
    EXPECT_EQ(signIn(email, password).data().value("status", 0), 2);
    // One mail from the creation and one from the sign-in above, which found the old code used up.
    ASSERT_EQ(outboxCount(), 2u);
    const std::string fresh = latestCode(email);
    EXPECT_EQ(activate(email, fresh).errorCode(), 0);
    EXPECT_EQ(signIn(email, password).data().value("status", 0), 1);
}

TEST_P(ServiceAccountsTest, CodeExpiresAfter24Hours)
{
    const std::string email = "late@example.com";
    const std::string password = digestOf("pw");
    ASSERT_EQ(create(email, password).errorCode(), 0);
    const std::string code = latestCode(email);
    // At 23 hours the code is still valid. The second step of 3601 seconds brings the total to
    // 86401, one second past the 24 hours.
    advanceClock(23 * 3600);
    EXPECT_EQ(signIn(email, password).data().value("status", 0), 2);
    EXPECT_EQ(outboxCount(), 1u) << "the code is still live: no new mail";
    advanceClock(3600 + 1);
    EXPECT_EQ(activate(email, code).errorCode(), 2004);
    EXPECT_EQ(signIn(email, password).data().value("status", 0), 2);
    ASSERT_EQ(outboxCount(), 2u);
    EXPECT_EQ(activate(email, latestCode(email)).errorCode(), 0);
}

TEST_P(ServiceAccountsTest, FailedSignInsAreLimitedPerAccount)
{
    const Session session = activeAccount("target@example.com");
    // Ten failures are each evaluated and answered 2002; the limit shows from the eleventh
    // sign-in, which is why the right password is tried next.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(signIn(session.email, digestOf("guess " + std::to_string(i))).errorCode(), 2002);
    }
    const auto blocked = signIn(session.email, session.password);
    EXPECT_EQ(blocked.errorCode(), 2006) << "even the right password waits";
    EXPECT_FALSE(blocked.errorMessage().empty());
    // 901 seconds, one past the 15 minutes after which sign-in opens again.
    advanceClock(15 * 60 + 1);
    EXPECT_EQ(signIn(session.email, session.password).data().value("status", 0), 1);
}

TEST_P(ServiceAccountsTest, FailedSignInsAndActivationsAreLimitedPerClientAddress)
{
    const Session session = activeAccount("bystander@example.com");
    const std::string pendingEmail = "pending@example.com";
    ASSERT_EQ(create(pendingEmail, digestOf("pw")).errorCode(), 0);
    // Five rounds of one failed sign-in and one failed activation make ten failures from one
    // client address. Each round names a new account address, so no single account comes near its
    // own limit, and the refusals below can only come from a count that both kinds of failure
    // share.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(signIn("probe" + std::to_string(i) + "@example.com", digestOf("x")).errorCode(), 2002);
        ASSERT_EQ(activate("probe" + std::to_string(i) + "@example.com", "123456").errorCode(), 2003);
    }
    // Neither account has failed before, yet both are refused because they are reached from the
    // blocked address.
    EXPECT_EQ(signIn(session.email, session.password).errorCode(), 2006);
    EXPECT_EQ(activate(pendingEmail, latestCode(pendingEmail)).errorCode(), 2006);
    advanceClock(15 * 60 + 1);
    EXPECT_EQ(activate(pendingEmail, latestCode(pendingEmail)).errorCode(), 0);
}

TEST_P(ServiceAccountsTest, ParallelWrongPasswordsAreEvaluatedNoMoreThanTheLimit)
{
    const Session session = activeAccount("parallel@example.com");
    constexpr int Tries = 64;
    // Sized up front so that each thread writes its own element without a lock; the vector must
    // not grow while they run.
    std::vector<int> codes(Tries);
    std::vector<std::thread> threads;
    for (int i = 0; i < Tries; ++i) {
        threads.emplace_back([&, i] {
            // A client per thread gives each its own connection, so the guesses really overlap.
            // The offset is zero because this test never moves the clock.
            TestClient own(service().port(), secret(), [] { return 0.0; });
            codes[static_cast<std::size_t>(i)] =
                own.get(LoginPath,
                        {{"email", session.email}, {"password", digestOf("guess " + std::to_string(i))}})
                    .errorCode();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Each evaluated guess answers 2002; the limit is 10 failures per account and per address.
    const auto evaluated = std::count(codes.begin(), codes.end(), 2002);
    // An upper bound, as the test must catch a service that checks the count and records the
    // failure in separate steps, letting parallel guesses slip through.
    EXPECT_LE(evaluated, 10);
    // Every reply must be one of the two codes, for example 10 evaluated and 54 refused out of 64,
    // so a dropped connection or another error cannot pass as a refusal.
    EXPECT_EQ(evaluated + std::count(codes.begin(), codes.end(), 2006), Tries);
}

TEST_P(ServiceAccountsTest, ActivationGuessesAreBoundedAcrossSignInsAndAddresses)
{
    // Someone holds the password of an account made for an address that is not theirs and guesses
    // its code: a sign-in mails a fresh code once the last one is used up, and every round comes from
    // another address of 127.0.0.0/8.
    const std::string email = "victim@example.com";
    const std::string password = digestOf("known to the guesser");
    ASSERT_EQ(create(email, password).errorCode(), 0);
    int evaluated = 0;
    for (int round = 0; round < 20; ++round) {
        TestClient guesser(service().port(), secret(), [] { return 0.0; });
        guesser.setSourceAddress("127.0.0." + std::to_string(20 + round));
        // Comes before latestCode(): when the last round used up the code, this sign-in is what
        // may mail a new one.
        guesser.get(LoginPath, {{"email", email}, {"password", password}});
        const std::string code = latestCode(email);
        for (int i = 0; i < 6; ++i) {
            // Distinct across all 120 tries: round 3, try 2 gives 100032. A guess that happens to
            // be the real code is swapped for a wrong one, as a hit would activate the account and
            // end the experiment.
            const std::string guess = std::to_string(100000 + round * 10 + i);
            // Adds one only for 2003, a guess the service compared and found wrong; refusals for a
            // dead code or a limit add nothing.
            evaluated +=
                guesser
                    .post(ActivePath, {{"email", email}, {"code", guess == code ? wrongCode(code) : guess}})
                    .errorCode() == 2003;
        }
    }
    EXPECT_LE(evaluated, 20) << "wrong codes evaluated in a day";
    EXPECT_LE(outboxCount(), 5u) << "activation mails";

    // The owner, a day later, signs in and activates with the code of the mail.
    advanceClock(24 * 3600 + 1);
    // The limits must hold back the guesser without locking the owner out for good: a day later a
    // sign-in is accepted and the latest mailed code activates the account.
    EXPECT_EQ(signIn(email, password).data().value("status", 0), 2);
    EXPECT_EQ(activate(email, latestCode(email)).errorCode(), 0);
}

TEST_P(ServiceAccountsTest, ActivationMailsAreLimitedPerAccountAndHour)
{
    const std::string email = "flooded@example.com";
    const std::string password = digestOf("pw");
    ASSERT_EQ(create(email, password).errorCode(), 0); // the first mail
    const std::string code = latestCode(email);
    // Uses up the first code, because a sign-in sends no new mail while the old code is live.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(activate(email, wrongCode(code)).errorCode(), 2003);
    }
    // Mail cannot be sent any more: every sign-in makes a new code and tries to mail it.
    stopService();
    startService({"--smtp-url", "smtp://127.0.0.1:1", "--smtp-from", "no-reply@example.com"});
    // Starts at 2 because the creation's mail counts as the first. It was sent before the restart,
    // so the refusal after mail 5 also shows that the count outlives the process and that failed
    // deliveries are counted.
    for (int mail = 2; mail <= 5; ++mail) {
        EXPECT_EQ(signIn(email, password).data().value("status", 0), 2) << "mail " << mail;
    }
    const auto refused = signIn(email, password);
    EXPECT_EQ(refused.errorCode(), 2006) << "a sixth mail within the hour";
    EXPECT_FALSE(refused.errorMessage().empty());
    advanceClock(3600 + 1);
    EXPECT_EQ(signIn(email, password).data().value("status", 0), 2);
}

TEST_P(ServiceAccountsTest, AccountCreationIsLimitedPerClientAddress)
{
    // Twenty different addresses, so the refusal that follows comes from the client's address and
    // not from any one account.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(create("new" + std::to_string(i) + "@example.com", digestOf("pw")).errorCode(), 0) << i;
    }
    EXPECT_EQ(create("one-more@example.com", digestOf("pw")).errorCode(), 2006);
    advanceClock(3600 + 1);
    // The same address is accepted an hour later, so the refused request left no account behind;
    // otherwise this would be 2001.
    EXPECT_EQ(create("one-more@example.com", digestOf("pw")).errorCode(), 0);
}

TEST_P(ServiceAccountsTest, DataRequestsNeedALiveTokenOfThatAccount)
{
    const Session ann = activeAccount("ann@example.com");
    const Session bob = activeAccount("bob@example.com");
    // An empty token is a malformed request, 1001. A token that is present but wrong gets 3001
    // whether it belongs to another account, has the right form but was never issued, or has no
    // token's form. An unknown address gets 3001 as well, so it looks no different from a bad
    // token.
    const struct
    {
        const char* what;
        Session session;
        int expected;
    } cases[] = {
        {"own token", ann, 0},
        {"another account's token", {ann.email, "", bob.token}, 3001},
        {"unknown token", {ann.email, "", TestClient::sha256Hex("made up")}, 3001},
        {"token that is no token", {ann.email, "", "../../etc"}, 3001},
        {"no token", {ann.email, "", ""}, 1001},
        {"unknown address", {"carl@example.com", "", ann.token}, 3001},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(directory(c.session).errorCode(), c.expected) << c.what;
    }
}

TEST_P(ServiceAccountsTest, EachSignInGetsItsOwnTokenThatExpiresAfter30DaysUnused)
{
    Session laptop = activeAccount("devices@example.com");
    Session desktop = laptop;
    // A second sign-in to the same account stands for another device; the copy keeps the address
    // and password and differs in its token alone.
    desktop.token = signIn(laptop.email, laptop.password).data().value("token", "");
    ASSERT_NE(desktop.token, laptop.token);
    EXPECT_EQ(directory(laptop).errorCode(), 0);
    EXPECT_EQ(directory(desktop).errorCode(), 0);

    // Only the laptop is used at day 20. At day 31 it has been idle for 11 days and lives, while
    // the desktop, last used on day 0, is past the 30 days. The laptop would fail too if the age
    // were counted from sign-in.
    advanceClock(20 * 86400);
    EXPECT_EQ(directory(laptop).errorCode(), 0) << "use keeps the laptop's token alive";
    advanceClock(11 * 86400);
    EXPECT_EQ(directory(laptop).errorCode(), 0) << "20 + 11 days, last used 11 days ago";
    EXPECT_EQ(directory(desktop).errorCode(), 3001) << "unused for 31 days";
}

// Runs the tests above once for each store in AllStores, so all stores must keep the same rules;
// without this line GoogleTest would have no parameters to run them with.
INSTANTIATE_TEST_SUITE_P(Stores, ServiceAccountsTest, AllStores, StoreName());

} // namespace
} // namespace kavira::test
