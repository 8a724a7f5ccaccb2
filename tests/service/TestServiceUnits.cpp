// Single service classes whose rules are easier to pin down without HTTP.
#include "DirectoryCache.h"
#include "RateLimiter.h"
#include "Signing.h"
#include "UrlEncoding.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace kavira::service {
namespace {

// Limit 3, window 60. The events at 100, 110 and 120 block the key; at 159.9 the first is 59.9 old
// and still counts, at 160.1 it is out and two remain.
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

// Limit 2, window 10. At 10.5 the event at 0 has left and the one at 1 remains, so one place is
// open; had the refused tries at 2 and 9 been counted, the key would still be blocked.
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
    // These are not in key order. The signature joins the values sorted by key (device_id, email,
    // name, password, ts), appends the secret and takes the MD5 digest of the result.
    const Signing::Params signIn = {
        {"email", "ann@example.com"},
        {"password", "5e8d4429dcf0d91fefd5339ec971b1781d339b12122d5eebe1fdfa6b2e1a61e7"},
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
    // A missing value joins the text as the word null, so it signs like the string "null" and
    // unlike an empty one: "nullx" against "x", each before the secret.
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
    // Both directions are checked, so keyLess has to be a strict order. A plain byte comparison
    // would pass the first four pairs and fail the last, as 0xF0 is above 0xEF.
    for (const auto& c : cases) {
        EXPECT_TRUE(Signing::keyLess(c.smaller, c.larger)) << c.smaller << " < " << c.larger;
        EXPECT_FALSE(Signing::keyLess(c.larger, c.smaller)) << c.larger << " > " << c.smaller;
    }
}

TEST(UrlEncodingTest, DecodesEscapesAndLeavesBrokenOnesAsTheyAre)
{
    // A percent sign without two hex digits after it stays, and decoding goes on with the very
    // next character: "%%41" gives "%A" and "%+41" gives "% 41". "%2B" gives a plus that is not
    // turned into a space afterwards.
    const struct
    {
        std::string text;
        bool plusIsSpace;
        std::string decoded;
    } cases[] = {
        {"a+b%20c", true, "a b c"},
        {"a+b%20c", false, "a+b c"},
        {"%41%62", true, "Ab"},
        {"%4a%4A", true, "JJ"},
        {"%2B", true, "+"},
        {"ends%41", true, "endsA"},
        {"%00x", true, std::string("\0x", 2)},
        {"%e6%97%a5", true, "\xe6\x97\xa5"},
        {"100%", true, "100%"},
        {"%4", true, "%4"},
        {"%zz1", true, "%zz1"},
        {"%%41", true, "%A"},
        {"%+41", true, "% 41"},
        {"", true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlEncoding::decode(c.text, c.plusIsSpace), c.decoded) << '"' << c.text << '"';
    }
}

TEST(DirectoryCacheTest, ServesOnlyTheCurrentRevisionAndDropsTheLeastRecentlyUsed)
{
    // The budget is 250 bytes and these entries hold 100 characters, so two fit and a third pushes
    // one out.
    DirectoryCache cache(250);
    const auto entry = [](std::int64_t revision, std::size_t size) {
        return std::make_shared<CachedDirectory>(CachedDirectory{revision, std::string(size, 'x'), ""});
    };
    cache.put(1, entry(5, 100));
    cache.put(2, entry(7, 100));
    // A hit also marks account 1 as used, leaving account 2 the least recently used when the third
    // entry arrives.
    EXPECT_NE(cache.find(1, 5), nullptr);
    EXPECT_EQ(cache.find(1, 6), nullptr) << "another revision is a miss";
    cache.put(1, entry(4, 100));
    EXPECT_NE(cache.find(1, 5), nullptr) << "an older reply does not replace a newer one";
    cache.put(3, entry(1, 100)); // over 250 bytes: account 2 was used least recently
    EXPECT_EQ(cache.find(2, 7), nullptr);
    EXPECT_NE(cache.find(1, 5), nullptr);
    EXPECT_NE(cache.find(3, 1), nullptr);

    // A reply that fits only without its listing is still kept, the listing let go.
    Directory large;
    large.revision = 2;
    for (int i = 0; i < 20; ++i) {
        large.items.push_back(RecordStamp{"E" + std::to_string(i), 1.0, {}});
    }
    auto listing = std::make_unique<StampListing>("U", large);
    // The reply has to be made while the listing is still held here, because the put() below takes
    // the listing over.
    const auto reply = DirectoryCache::replyOf(*listing);
    // Room for the plain and the compressed reply and 10 bytes more, too little for the listing of
    // 20 items as well.
    DirectoryCache small(reply->body.size() + reply->gzipBody.size() + 10);
    small.put(4, reply, std::move(listing));
    EXPECT_NE(small.find(4, 2), nullptr);
    StampChange change;
    change.accountId = 4;
    change.revision = 3;
    change.items.push_back(RecordStamp{"E0", 2.0, {}});
    // The change moves account 4 from revision 2 to 3. Bringing the reply up to date needs the
    // listing, so the next lookup at revision 3 misses.
    small.stampsChanged(change);
    EXPECT_EQ(small.find(4, 3), nullptr) << "no listing kept, so nothing to follow the change with";
}

} // namespace
} // namespace kavira::service

#include "GzipInflater.h"
#include "HeaderGuard.h"
#include "MultipartReader.h"
#include "RecordUploadParser.h"
#include "Refusal.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

namespace kavira::service {
namespace {

// Limit 2, window 60. A claim books its place under every key it names before the outcome is
// known, so attempts running at the same time cannot pass the limit together; release() takes the
// claim back from its keys.
TEST(RateLimiterTest, AClaimCountsAtOnceAgainstEveryKeyAndIsTakenBackOnSuccess)
{
    RateLimiter limiter(2, 60);
    const auto first = limiter.claim({"account:a", "address:x"}, 10);
    ASSERT_TRUE(first);
    const auto second = limiter.claim({"account:a", "address:y"}, 11);
    ASSERT_TRUE(second);
    EXPECT_FALSE(limiter.claim({"account:a", "address:z"}, 12))
        << "two claims in flight fill the account's limit";
    EXPECT_TRUE(limiter.isBlocked("account:a", 12));
    limiter.release(*second);
    EXPECT_FALSE(limiter.isBlocked("account:a", 12)) << "a successful attempt is not a failure";
    EXPECT_FALSE(limiter.isBlocked("address:y", 12));
    // The returned object is dropped at once and the claim still counts, so address:x now has its
    // events at 10 and 13. Giving a claim back takes an explicit release().
    ASSERT_TRUE(limiter.claim({"address:x", "account:b"}, 13));
    EXPECT_TRUE(limiter.isBlocked("address:x", 13)) << "the first claim still counts, together with this one";
}

using Verdict = HeaderGuard::Verdict;

// Feeds each head in pieces of 1 byte up to its whole length, so a limit or line end split between
// two calls must give the same verdict.
TEST(HeaderGuardTest, JudgesAHeadAlikeWhateverPiecesItArrivesIn)
{
    // Limits count a line without its line end: "GET /" with 26 letters and " HTTP/1.1" is 5 + 26
    // + 9 = 40 and passes, 27 letters make 41. In the header bytes case the three lines have 19
    // characters each, under the line limit, so it is their sum of at least 57 that breaks the
    // limit of 50.
    HeaderGuard::Limits limits;
    limits.requestLine = 40;
    limits.headerLine = 20;
    limits.headerLines = 3;
    limits.headerBytes = 50;
    const struct
    {
        const char* what;
        std::string head;
        Verdict verdict;
        // Counts up to and including the empty line: 16 + 9 + 2 = 27 for the plain request, with
        // BODY left out. It is compared for complete heads alone.
        std::size_t length; // of the head, when complete
    } cases[] = {
        {"a plain request", "GET / HTTP/1.1\r\nHost: a\r\n\r\nBODY", Verdict::Complete, 27},
        {"no header lines", "GET / HTTP/1.1\r\n\r\n", Verdict::Complete, 18},
        {"not complete yet", "GET / HTTP/1.1\r\nHost: a\r\n", Verdict::NeedMore, 0},
        {"a request line at the limit", "GET /" + std::string(26, 'a') + " HTTP/1.1\r\n\r\n",
         Verdict::Complete, 44},
        {"a request line over the limit", "GET /" + std::string(27, 'a') + " HTTP/1.1\r\n\r\n",
         Verdict::RequestLineTooLong, 0},
        {"a header line over its limit", "GET / HTTP/1.1\r\nX: " + std::string(18, 'x') + "\r\n\r\n",
         Verdict::HeaderTooLarge, 0},
        {"too many header lines", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n",
         Verdict::HeaderTooLarge, 0},
        {"too many header bytes",
         "GET / HTTP/1.1\r\nA: " + std::string(16, 'a') + "\r\nB: " + std::string(16, 'b') +
             "\r\nC: " + std::string(16, 'c') + "\r\n\r\n",
         Verdict::HeaderTooLarge, 0},
        {"a folded line", "GET / HTTP/1.1\r\nA: 1\r\n 2\r\n\r\n", Verdict::Malformed, 0},
        {"a bare line feed", "GET / HTTP/1.1\nA: 1\r\n\r\n", Verdict::Malformed, 0},
        {"a bare carriage return", "GET / HTTP/1.1\rA: 1\r\n\r\n", Verdict::Malformed, 0},
        {"an empty first line", "\r\nGET / HTTP/1.1\r\n\r\n", Verdict::Malformed, 0},
    };
    for (const auto& c : cases) {
        for (std::size_t piece = 1; piece <= c.head.size(); ++piece) {
            HeaderGuard guard(limits);
            Verdict verdict = Verdict::NeedMore;
            for (std::size_t at = 0; at < c.head.size() && verdict == Verdict::NeedMore; at += piece) {
                verdict = guard.feed(std::string_view(c.head).substr(at, piece));
            }
            ASSERT_EQ(verdict, c.verdict) << c.what << ", pieces of " << piece;
            if (verdict == Verdict::Complete) {
                ASSERT_EQ(guard.headLength(), c.length) << c.what;
            }
        }
    }
}

// Collects the parts a reader finds.
class PartCollector : public MultipartReader::Handler
{
public:
    // parts and fileNames grow together in beginPart(), so the same index in both belongs to one
    // part. A part without a file name holds nullopt.
    std::vector<std::pair<std::string, std::string>> parts;
    std::vector<std::optional<std::string>> fileNames;

    bool beginPart(const MultipartReader::Part& part) override
    {
        parts.emplace_back(part.name, "");
        fileNames.push_back(part.fileName);
        return true;
    }
    bool partData(std::string_view data) override
    {
        // The content of a part may come in several calls, so it is appended to the part opened
        // last; beginPart() must have run before, as back() on an empty vector is undefined.
        parts.back().second.append(data);
        return true;
    }
    bool endPart() override { return true; }
};

TEST(MultipartReaderTest, FindsTheSamePartsWhateverPiecesTheBodyArrivesIn)
{
    const std::string boundary = "boundary_.oOo._MTIzNDU2Nzg5MA==";
    // File bytes holding line ends, dashes and the boundary without its leading line end.
    const std::string file =
        std::string("\x89PNG\r\n\x1a\n\0\0", 10) + "--" + boundary + "x\r\n--boundar\r\n-";
    const std::string body =
        "preamble to ignore\r\n--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\nann@example.com\r\n--" + boundary +
        "\r\ncontent-disposition: form-data; name=\"empty\"\r\n\r\n\r\n--" + boundary +
        "\r\nContent-Type: application/octet-stream\r\nContent-Disposition: form-data; "
        "name=\"f\"; filename=\"a \\\"quoted\\\" name_i.l\"\r\n\r\n" +
        file + "\r\n--" + boundary + "--\r\nepilogue to ignore";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"email", "ann@example.com"}, {"empty", ""}, {"f", file}};
    for (std::size_t piece = 1; piece <= body.size(); ++piece) {
        PartCollector collector;
        MultipartReader reader(boundary, collector);
        bool ok = true;
        for (std::size_t at = 0; at < body.size(); at += piece) {
            ok = ok && reader.write(std::string_view(body).substr(at, piece));
        }
        ASSERT_TRUE(ok && reader.finish()) << "pieces of " << piece << ": " << reader.error();
        ASSERT_EQ(collector.parts, expected) << "pieces of " << piece;
        ASSERT_EQ(collector.fileNames[2], std::optional<std::string>("a \"quoted\" name_i.l"));
    }
}

TEST(MultipartReaderTest, RefusesMalformedBodies)
{
    const std::string part = "Content-Disposition: form-data; name=\"a\"\r\n\r\nvalue";
    const struct
    {
        const char* what;
        std::string body;
    } cases[] = {
        {"no closing delimiter", "--b\r\n" + part + "\r\n"},
        {"no delimiter at all", "just text"},
        {"a part without headers", "--b\r\n\r\nvalue\r\n--b--"},
        {"a part without a name", "--b\r\nContent-Disposition: form-data\r\n\r\nv\r\n--b--"},
        {"a part that is no form data",
         "--b\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nv\r\n--b--"},
        {"a folded part header", "--b\r\nContent-Disposition: form-data;\r\n name=\"a\"\r\n\r\nv\r\n--b--"},
        {"an unterminated quoted name", "--b\r\nContent-Disposition: form-data; name=\"a\r\n\r\nv\r\n--b--"},
        {"garbage after a delimiter", "--b\r\n" + part + "\r\n--bX\r\n" + part + "\r\n--b--"},
        {"part headers too large", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\nX: " +
                                       std::string(9000, 'x') + "\r\n\r\nv\r\n--b--"},
    };
    for (const auto& c : cases) {
        PartCollector collector;
        MultipartReader reader("b", collector);
        const bool written = reader.write(c.body);
        // A body may be refused while it is written or, when it just ends too early, at finish().
        // Either counts as a refusal, and error() has to be set in both cases.
        EXPECT_FALSE(written && reader.finish()) << c.what;
        EXPECT_FALSE(reader.error().empty()) << c.what;
    }
    // 65 well-formed parts, so the count alone is at fault, and write() itself has to refuse them
    // before finish().
    std::string many;
    for (int i = 0; i < 65; ++i) {
        many += "--b\r\nContent-Disposition: form-data; name=\"p" + std::to_string(i) + "\"\r\n\r\nv\r\n";
    }
    PartCollector collector;
    MultipartReader reader("b", collector);
    EXPECT_FALSE(reader.write(many + "--b--")) << "more parts than the limit";
}

TEST(MultipartReaderTest, ReadsTheBoundaryOfAContentType)
{
    // A MIME boundary has at most 70 characters, so 71 give no value. A quoted value may hold
    // spaces and semicolons, and the type is matched without regard to case.
    const struct
    {
        std::string contentType;
        std::optional<std::string> boundary;
    } cases[] = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"Multipart/Form-Data;boundary=\"a b;c\"", "a b;c"},
        {"multipart/form-data; charset=utf-8; boundary=x", "x"},
        {"multipart/form-data", std::nullopt},
        {"multipart/form-data; boundary=", std::nullopt},
        {"multipart/form-data; boundary=" + std::string(71, 'x'), std::nullopt},
        {"multipart/mixed; boundary=abc", std::nullopt},
        {"application/x-www-form-urlencoded", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MultipartReader::boundaryOf(c.contentType), c.boundary) << c.contentType;
    }
}

// Compresses data in one step. For zlib, windowBits of 15 gives the zlib wrapper and 15 + 16 the
// gzip one.
std::string deflated(const std::string& data, int windowBits)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the output can take, so one deflate() with Z_FINISH
    // completes the stream; total_out then cuts off the unused rest. It has to follow
    // deflateInit2, whose settings it uses.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(GzipInflaterTest, DecodesInPiecesAndLetsTheReceiverStopAnExpansion)
{
    std::string plain;
    // The numbers differ from record to record: 1 gives 7919 and 13 gives 102947 % 100003 = 2944.
    // The text is at least 180000 bytes, more than one piece of 64 KiB can hold.
    for (int i = 0; i < 20000; ++i) {
        plain += "record " + std::to_string(i * 7919 % 100003) + ",";
    }
    for (const bool gzip : {true, false}) {
        const std::string packed = deflated(plain, gzip ? 15 + 16 : 15);
        GzipInflater inflater(gzip);
        std::string out;
        std::size_t largestPiece = 0;
        for (std::size_t at = 0; at < packed.size(); at += 1000) {
            ASSERT_EQ(inflater.write(std::string_view(packed).substr(at, 1000),
                                     [&](std::string_view piece) {
                                         largestPiece = std::max(largestPiece, piece.size());
                                         out.append(piece);
                                         return true;
                                     }),
                      GzipInflater::Result::Ok);
        }
        EXPECT_TRUE(inflater.finished());
        EXPECT_EQ(out, plain);
        EXPECT_LE(largestPiece, 64u * 1024);
    }

    // 64 MiB of zeros in a few kilobytes: the receiver stops it after its first MiB.
    const std::string bomb = deflated(std::string(64u << 20, '\0'), 15 + 16);
    GzipInflater inflater(true);
    std::size_t taken = 0;
    EXPECT_EQ(inflater.write(bomb,
                             [&](std::string_view piece) {
                                 taken += piece.size();
                                 // Returning false stops the inflater, which reports Refused.
                                 // taken is under 1 MiB before the last piece and a piece is at
                                 // most 64 KiB, so the total stays under 1 MiB + 64 KiB.
                                 return taken < (1u << 20);
                             }),
              GzipInflater::Result::Refused);
    EXPECT_LT(taken, (1u << 20) + 64 * 1024);

    const auto ignore = [](std::string_view) { return true; };
    EXPECT_EQ(GzipInflater(true).write("not gzip at all", ignore), GzipInflater::Result::Corrupt);
    EXPECT_EQ(GzipInflater(true).write(deflated("a", 15 + 16) + "trailing", ignore),
              GzipInflater::Result::Corrupt);
}

TEST(RecordUploadParserTest, StoresEachRecordAsTheCompactTextOfItsValues)
{
    // The text stored is what a JSON document of the same record writes: keys in the order sent,
    // numbers in their shortest form, strings with the same escapes.
    const std::string records[] = {
        R"({"GUID":"A","name":"bmFtZQ==","order":1,"lastUpdate":1734264000.123456,"status":1})",
        R"({"lastUpdate":12,"GUID":"B-2_x","url":null,"other1":"Gr\u00fc\u00dfe \"quoted\" \\ \n","big":1e3})",
        R"({"GUID":"C","lastUpdate":-0.5,"nested":{"list":[1,[2,{"deep":true}],-7,18446744073709551615]},"e":[]})",
        R"({ "GUID" : "D" , "lastUpdate" : 5 , "t" : false })",
    };
    std::string upload = R"({"other":{"ignored":[1,2]},"classes":[)";
    for (const auto& record : records) {
        // The address tells the last record, which gets no comma. This works because record is a
        // reference into the array, not a copy.
        upload += record + (&record == &records[std::size(records) - 1] ? "" : ",");
    }
    upload += "]}";
    const auto parsed = RecordUploadParser::parse(upload, "classes", false);
    ASSERT_EQ(parsed.size(), std::size(records));
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        // ordered_json keeps the keys in the order they were sent, where plain json would sort
        // them. dump() writes no spaces, so the spaced record D is expected as compact text, and
        // 1e3 as 1000.0.
        const auto document = nlohmann::ordered_json::parse(records[i]);
        EXPECT_EQ(parsed[i].body, document.dump()) << records[i];
        EXPECT_EQ(parsed[i].guid, document["GUID"].get<std::string>());
        EXPECT_EQ(parsed[i].lastUpdate, document["lastUpdate"].get<double>());
    }

    const auto entries = RecordUploadParser::parse(
        R"({"items":[{"GUID":"E","lastUpdate":1,"classGUID":null,"isImage":1,"isAudio":0,"isPhoto":null}]})",
        "items", true);
    ASSERT_EQ(entries.size(), 1u);
    // The flag 1 gives true; 0 and null both give false. A null classGUID is accepted too.
    EXPECT_EQ(entries[0].keepsAttachment, (std::array<bool, 3>{true, false, false}));
}

TEST(RecordUploadParserTest, RefusesMalformedUploadsWhole)
{
    const std::string deep = R"({"classes":[{"GUID":"D","lastUpdate":1,"x":)" + std::string(40, '[') +
                             std::string(40, ']') + "}]}";
    // One bad record refuses the upload as a whole, even after a good one, as in the case with the
    // 7. Entries are read from "items" with checks on classGUID and the flags, so those two cases
    // set the last field to true.
    const struct
    {
        const char* what;
        std::string json;
        bool entries;
    } cases[] = {
        {"not JSON", "{\"classes\": [", false},
        {"trailing text", R"({"classes":[]} x)", false},
        {"no list", R"({"classes":{}})", false},
        {"the list missing", R"({"items":[]})", false},
        {"a list at the top", "[]", false},
        {"a record that is no object", R"({"classes":[{"GUID":"A","lastUpdate":1},7]})", false},
        {"a record that is a list", R"({"classes":[[]]})", false},
        {"the list's key twice", R"({"classes":[],"classes":[]})", false},
        {"a key twice in a record", R"({"classes":[{"GUID":"A","GUID":"B","lastUpdate":1}]})", false},
        {"no GUID", R"({"classes":[{"lastUpdate":1}]})", false},
        {"a GUID that is an object", R"({"classes":[{"GUID":{"a":1},"lastUpdate":1}]})", false},
        {"a GUID with a slash", R"({"classes":[{"GUID":"a/b","lastUpdate":1}]})", false},
        {"lastUpdate as text", R"({"classes":[{"GUID":"A","lastUpdate":"1"}]})", false},
        {"nested too deeply", deep, false},
        {"a classGUID that is a number", R"({"items":[{"GUID":"A","lastUpdate":1,"classGUID":5}]})", true},
        {"a flag that is text", R"({"items":[{"GUID":"A","lastUpdate":1,"isAudio":"1"}]})", true},
        {"invalid UTF-8", "{\"classes\":[{\"GUID\":\"A\",\"lastUpdate\":1,\"n\":\"\xff\"}]}", false},
    };
    for (const auto& c : cases) {
        try {
            RecordUploadParser::parse(c.json, c.entries ? "items" : "classes", c.entries);
            // Reached when parse() did not throw. ADD_FAILURE does not end the test, so the
            // remaining cases still run; an exception other than Refusal is not caught here and
            // fails the test.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const Refusal& refusal) {
            EXPECT_EQ(refusal.code(), ErrorCode::RecordsInvalid) << c.what;
        }
    }
}

} // namespace
} // namespace kavira::service
