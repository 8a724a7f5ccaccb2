#include "protect/Digests.h"

#include <gtest/gtest.h>

using namespace kavira;

namespace {

struct DigestCase
{
    const char* input; // UTF-8
    const char* md5;
    const char* sha256;
};

// "" and "abc": the published test vectors (RFC 1321, FIPS 180-2). The others from the openssl
// command line, e.g. printf %s 'Ünïcødé 密码' | openssl dgst -md5   (and -sha256).
const DigestCase kDigestCases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
     "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
    {"Ünïcødé 密码", "4d5a45b1efffaa4153e150088e2fa179",
     "3e64b321d93738f7307abd3e3608bc02ddc68fab96258794e94d550bda9202ac"},
};

} // namespace

TEST(DigestsTest, KnownAnswersInLowerCaseHex)
{
    for (const DigestCase& c : kDigestCases) {
        const QString input = QString::fromUtf8(c.input);
        EXPECT_EQ(md5Hex(input).toStdString(), c.md5) << c.input;
        EXPECT_EQ(sha256Hex(input).toStdString(), c.sha256) << c.input;
    }
}

TEST(DigestsTest, DigestsTheUtf8BytesNotLatin1OrUtf16)
{
    // printf %s 'user@example.com' | openssl dgst -md5 -- the user key of a lower-cased address.
    EXPECT_EQ(md5Hex(QStringLiteral("User@Example.com").toLower()), "b58996c504c5638798eb6b511e6f49af");
    // "é" as UTF-8 (c3 a9) differs from Latin-1 (e9): the two must not give the same digest.
    EXPECT_NE(md5Hex(QString::fromUtf8("é")), md5Hex(QString::fromLatin1("\xc3\xa9")));
}
