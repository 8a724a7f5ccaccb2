// Single service classes whose rules are easier to pin down without HTTP.
#include "DirectoryCache.h"
#include "RateLimiter.h"
#include "Signing.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace kavira::service {
namespace {

TEST(RateLimiterTest, BlocksAtTheLimitUntilTheWindowSlidesPast)
{
    RateLimiter limiter(3, 60);
    limiter.record("a", 100);
    limiter.record("a", 110);
    EXPECT_FALSE(limiter.isBlocked("a", 111));
    limiter.record("a", 120);
    EXPECT_TRUE(limiter.isBlocked("a", 121));
    EXPECT_FALSE(limiter.isBlocked("b", 121)) << "keys are counted apart";
    EXPECT_TRUE(limiter.isBlocked("a", 159.9));
    EXPECT_FALSE(limiter.isBlocked("a", 160.1)) << "the first event left the window";
    limiter.record("a", 161);
    EXPECT_TRUE(limiter.isBlocked("a", 162));
    limiter.reset("a");
    EXPECT_FALSE(limiter.isBlocked("a", 162));
}

TEST(RateLimiterTest, TryRecordCountsOnlyWhatItLetsThrough)
{
    RateLimiter limiter(2, 10);
    EXPECT_TRUE(limiter.tryRecord("k", 0));
    EXPECT_TRUE(limiter.tryRecord("k", 1));
    EXPECT_FALSE(limiter.tryRecord("k", 2));
    EXPECT_FALSE(limiter.tryRecord("k", 9));
    EXPECT_TRUE(limiter.tryRecord("k", 10.5)) << "refused tries did not extend the block";
}

TEST(SigningTest, MatchesTheDigestOfTheOpensslCommandLine)
{
    // printf '%s' "MACHINE-1ann@example.comkavira_win5e88...42d81765800000Kv7#pQ2!xZ9@mN4&" | openssl md5
    const Signing signing("Kv7#pQ2!xZ9@mN4&");
    const Signing::Params signIn = {
        {"email", "ann@example.com"},
        {"password", "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8"},
        {"device_id", "MACHINE-1"},
        {"name", "kavira_win"},
        {"ts", "1765800000"},
    };
    EXPECT_EQ(signing.signature(signIn), "4556241c7c3acc023793b1a52a87a947");
    EXPECT_TRUE(signing.verify(signIn, "4556241C7C3ACC023793B1A52A87A947"));
    EXPECT_FALSE(signing.verify(signIn, "4556241c7c3acc023793b1a52a87a946"));
    EXPECT_FALSE(signing.verify(signIn, ""));
}

TEST(SigningTest, AbsentValueCountsAsNull)
{
    const Signing signing("0123456789abcdef");
    EXPECT_EQ(signing.signature({{"a", std::nullopt}, {"b", "x"}}),
              signing.signature({{"a", "null"}, {"b", "x"}}));
    EXPECT_NE(signing.signature({{"a", std::nullopt}, {"b", "x"}}),
              signing.signature({{"a", ""}, {"b", "x"}}));
}

TEST(SigningTest, KeysSortAsUtf16CodeUnits)
{
    const struct
    {
        std::string smaller, larger;
    } cases[] = {
        {"device", "device_id"},      // a prefix first
        {"device_id", "device_type"}, // then character by character
        {"_x", "a"},                  // '_' before the lower-case letters
        {"Z", "a"},
        {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD"}, // U+1F600 (surrogate D83D) before U+FFFD, unlike UTF-8 bytes
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Signing::keyLess(c.smaller, c.larger)) << c.smaller << " < " << c.larger;
        EXPECT_FALSE(Signing::keyLess(c.larger, c.smaller)) << c.larger << " > " << c.smaller;
    }
}

TEST(DirectoryCacheTest, ServesOnlyTheCurrentRevisionAndDropsTheLeastRecentlyUsed)
{
    DirectoryCache cache(250);
    const auto entry = [](std::int64_t revision, std::size_t size) {
        return std::make_shared<CachedDirectory>(CachedDirectory{revision, std::string(size, 'x'), ""});
    };
    cache.put(1, entry(5, 100));
    cache.put(2, entry(7, 100));
    EXPECT_NE(cache.find(1, 5), nullptr);
    EXPECT_EQ(cache.find(1, 6), nullptr) << "another revision is a miss";
    cache.put(1, entry(4, 100));
    EXPECT_NE(cache.find(1, 5), nullptr) << "an older reply does not replace a newer one";
    cache.put(3, entry(1, 100)); // over 250 bytes: account 2 was used least recently
    EXPECT_EQ(cache.find(2, 7), nullptr);
    EXPECT_NE(cache.find(1, 5), nullptr);
    EXPECT_NE(cache.find(3, 1), nullptr);
}

} // namespace
} // namespace kavira::service
