// Request signing, "ts" and the query encoding. Digests come from the openssl command line, e.g.
//   printf '%s' '<values in key order><secret>' | openssl md5
// and encodings from Python's urllib.parse.quote_plus(text, safe='~').
#include "server/ApiTransport.h"
#include "server/RequestParams.h"

#include <gtest/gtest.h>

namespace kavira {
namespace {

// Every expected digest below was computed with this exact text at the end of the hashed input, so
// changing one character here invalidates them all.
const QString kSecret = QStringLiteral("Ab3#Zq9!mP2$xY7&");

TEST(RequestSignature, SignInParametersInKeyOrderThenSecret)
{
    // Insertion order email, password, device_id, name, ts; digest order device_id, email, name,
    // password, ts.
    const RequestParams params{
        {QStringLiteral("email"), QStringLiteral("Alice+1@Example.com")},
        {QStringLiteral("password"),
         QStringLiteral("5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8")},
        {QStringLiteral("device_id"), QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4")},
        {QStringLiteral("name"), QStringLiteral("kavira_win")},
        {QStringLiteral("ts"), QStringLiteral("1700000000")},
    };
    EXPECT_EQ(ApiTransport::requestSignature(params, kSecret),
              QStringLiteral("ead4fb7f4131d352cc1a2dc3e4a63504"));
}

TEST(RequestSignature, OrderIsByUtf16CodeUnitsAndAbsentValuesCountAsNull)
{
    // "Zed" < "_x" < "a" < "device" < "device_id" < "n": upper case before "_" before lower case,
    // a prefix before its extensions.
    const RequestParams params{
        {QStringLiteral("device"), QStringLiteral("1")}, {QStringLiteral("device_id"), QStringLiteral("2")},
        {QStringLiteral("_x"), QStringLiteral("3")},     {QStringLiteral("Zed"), QStringLiteral("4")},
        {QStringLiteral("a"), QStringLiteral("5")},      {QStringLiteral("n"), std::nullopt},
    };
    // Sorted by key, the values read 4, 3, 5, 1, 2, with the absent value of "n" last before the
    // secret. In insertion order they would read 1, 2, 3, 4, 5, so a signature built without
    // sorting gives another digest.
    EXPECT_EQ(ApiTransport::requestSignature(params, kSecret),
              QStringLiteral("a57da20194e0a06cad3c314e79a1a993"));
}

TEST(RequestSignature, EmptyValueContributesNothingAndUtf8IsHashed)
{
    // The empty string is a value that is present, unlike the std::nullopt of the test above. The
    // hashed text is therefore "ep1" followed by the secret, as if the "hit" key had not been
    // given.
    const RequestParams withEmptyHint{{QStringLiteral("email"), QStringLiteral("e")},
                                      {QStringLiteral("hit"), QString()},
                                      {QStringLiteral("password"), QStringLiteral("p")},
                                      {QStringLiteral("ts"), QStringLiteral("1")}};
    EXPECT_EQ(ApiTransport::requestSignature(withEmptyHint, kSecret),
              QStringLiteral("c22d86bafe3cf11307b6457059af7a12"));

    // The 14 characters become 20 bytes in UTF-8: two each for é and ö, three each for 日 and 本.
    // Hashing UTF-16 or Latin-1 bytes instead would give another digest.
    const RequestParams unicode{{QStringLiteral("v"), QStringLiteral("héllo wörld 日本")}};
    EXPECT_EQ(ApiTransport::requestSignature(unicode, kSecret),
              QStringLiteral("00aaa4daf0b02ad64d16868fc1e62b6a"));
    // JSON text (the synchronisation uploads) enters as that exact text; no parameters at all
    // sign the secret alone.
    EXPECT_EQ(ApiTransport::requestSignature(RequestParams{}, kSecret),
              QStringLiteral("4c0305272ad330bd2ea61352ed4903e8"));
}

TEST(RequestParams, SetReplacesInPlaceAndAppendsNewKeys)
{
    // The keys start out of alphabetical order on purpose. The query must keep insertion order,
    // while the signature sorts, so sorting inside the container would show up as a=2 coming
    // first.
    RequestParams params{{QStringLiteral("b"), QStringLiteral("1")},
                         {QStringLiteral("a"), QStringLiteral("2")}};
    params.set(QStringLiteral("b"), QStringLiteral("3"));
    params.set(QStringLiteral("ts"), QStringLiteral("4"));
    // This is an assertion that stops the test, because the checks below index entries 0 and 2.
    ASSERT_EQ(params.entries().size(), 3);
    EXPECT_EQ(params.entries()[0], RequestParams::Entry(QStringLiteral("b"), QStringLiteral("3")));
    EXPECT_EQ(params.entries()[2].first, QStringLiteral("ts"));
    EXPECT_EQ(params.toFormQuery(), QByteArray("b=3&a=2&ts=4"));
}

TEST(RequestParams, FormEncoding)
{
    // A space turns into "+", so a literal plus has to become %2B or it would be read back as a
    // space. Other characters are escaped per UTF-8 byte with upper-case hex digits: é gives
    // %C3%A9 and 日 gives %E6%97%A5. Of "~-._*" just the asterisk is escaped.
    const struct
    {
        QString text;
        QByteArray encoded;
    } cases[] = {
        {QStringLiteral("a b"), "a+b"},
        {QStringLiteral("a+b"), "a%2Bb"},
        {QStringLiteral("Alice+1@Example.com"), "Alice%2B1%40Example.com"},
        {QStringLiteral("~-._*"), "~-._%2A"},
        {QStringLiteral("é日"), "%C3%A9%E6%97%A5"},
        {QStringLiteral("/?&=#%"), "%2F%3F%26%3D%23%25"},
        {QString(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RequestParams::formEncode(c.text), c.encoded) << c.text.toStdString();
    }
    // Keys are encoded by the same rule as values. A parameter without a value keeps its key and
    // its "=" and is not left out of the query.
    const RequestParams absent{{QStringLiteral("k y"), std::nullopt},
                               {QStringLiteral("v"), QStringLiteral("1 2")}};
    EXPECT_EQ(absent.toFormQuery(), QByteArray("k+y=&v=1+2"));
}

TEST(RequestTimestamp, WholeSecondsWithoutFraction)
{
    // Microseconds are cut down to seconds, not rounded: 1700000000999999 stays at 1700000000,
    // where rounding would give a second that has not begun yet. Short values get no padding, as
    // 59999999 gives "59".
    const struct
    {
        qint64 micros;
        const char* text;
    } cases[] = {
        {1700000000000000, "1700000000"},
        {1700000000999999, "1700000000"},
        {1700000001000000, "1700000001"},
        {59999999, "59"},
        {0, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApiTransport::timestampText(c.micros), QString::fromLatin1(c.text)) << c.micros;
    }
}

} // namespace
} // namespace kavira
