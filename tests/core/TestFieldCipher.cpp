#include "protect/CipherError.h"
#include "protect/FieldCipher.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <optional>
#include <thread>
#include <vector>

using namespace kavira;

// Known answers from the openssl command line. Key material of a secret s:
//   D=$(printf %s "$s" | openssl dgst -sha384 -hex | awk '{print $2}'); K=${D:0:64}; IV=${D:64:32}
// then for a text p:   printf %s "$p" | openssl enc -aes-256-cbc -K $K -iv $IV -base64 -A
// and for bytes:       printf '\x00\x01...' | openssl enc -aes-256-cbc -K $K -iv $IV | xxd -p
// For "secret": K=58a775ba4112be3005ae4407ce757d88fda71d40497bb8026ecac54d4e3ffc72
//              IV=32ce8de3ab5acb30ae39760fee7c53ed

namespace {

struct TextVector
{
    const char* secret;    // UTF-8
    const char* plaintext; // UTF-8
    const char* base64;
};

const TextVector kTextVectors[] = {
    // 16 ASCII characters: a whole padding block follows, 32 bytes, 44 Base64 characters.
    {"secret", "0123456789abcdef", "OKsR2qtBmIcDgF+KgoVsFA7cb+UJpdclIjC4kd9fcF0="},
    // The empty text is one block of padding: 24 Base64 characters.
    {"secret", "", "3TFEnfLDGcJchJpigd4cmQ=="},
    {"secret", "hello", "DxKoO3TaKC84OVx4uFi1Sw=="},
    {"secret", "The quick brown fox jumps over the lazy dog",
     "v0/4PrzOLbBV9gpV9iBfOY999i/pt6PVmT+DJNomnEyGGQCoakKPOAQJafInXY+3"},
    // Non-ASCII text and secret are taken as UTF-8.
    {"mötley-秘密", "パスワード✓ café €", "4cNp9vhNRAKiLCVkex3C0bY1IbcJPm2fojaGXWDrYew="},
    {"correct horse battery staple", "hunter2", "7lPGjjFuckydERjZGwoAsg=="},
};

struct BytesVector
{
    QByteArray plain;
    QByteArray cipherHex;
};

// Secret "secret"; printf '<bytes>' | openssl enc -aes-256-cbc -K $K -iv $IV | xxd -p
const BytesVector kBytesVectors[] = {
    {QByteArray(), "dd31449df2c319c25c849a6281de1c99"},
    {QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"),
     "ac1b43865a21fe7270e4e4fe0ffe9753419ee48ea397d62db1f1d47fecaea999"},
    {QByteArray("\x00\xff\x00\x80 binary\x00", 12), "0244571d6156feb3fa23c021bdde97cb"},
};

// bytes with the byte at `at` changed (nothing when there is none).
QByteArray flipped(QByteArray bytes, qsizetype at)
{
    if (at >= 0 && at < bytes.size()) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
    }
    return bytes;
}

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// OpenSSL's own decryption with its padding check, as the reference for FieldCipher's: the bytes,
// or nothing when OpenSSL rejects the padding. Its errors are taken off the queue here.
std::optional<QByteArray> opensslDecrypt(const QByteArray& cipher, const QString& secret)
{
    unsigned char digest[48];
    const QByteArray secretBytes = secret.toUtf8();
    EVP_Digest(secretBytes.constData(), static_cast<size_t>(secretBytes.size()), digest, nullptr,
               EVP_sha384(), nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    QByteArray plain(cipher.size() + 16, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    const bool ok =
        EVP_DecryptInit_ex2(context, EVP_aes_256_cbc(), digest, digest + 32, nullptr) == 1 &&
        EVP_DecryptUpdate(context, out, &written, reinterpret_cast<const unsigned char*>(cipher.constData()),
                          static_cast<int>(cipher.size())) == 1 &&
        EVP_DecryptFinal_ex(context, out + written, &finalWritten) == 1;
    EVP_CIPHER_CTX_free(context);
    ERR_clear_error();
    if (!ok) {
        return std::nullopt;
    }
    plain.truncate(written + finalWritten);
    return plain;
}

} // namespace

TEST(FieldCipherTest, TextKnownAnswers)
{
    for (const TextVector& v : kTextVectors) {
        SCOPED_TRACE(v.plaintext);
        const QString encrypted = FieldCipher::encryptText(utf8(v.plaintext), utf8(v.secret));
        EXPECT_EQ(encrypted.toStdString(), v.base64);
        // Deterministic: the same text and secret give the same ciphertext every time.
        EXPECT_EQ(FieldCipher::encryptText(utf8(v.plaintext), utf8(v.secret)), encrypted);
        EXPECT_EQ(FieldCipher::decryptText(utf8(v.base64), utf8(v.secret)), utf8(v.plaintext));
    }
    EXPECT_EQ(FieldCipher::encryptText("0123456789abcdef", "secret").size(), 44);
    EXPECT_EQ(FieldCipher::encryptText("", "secret").size(), 24);
}

TEST(FieldCipherTest, BytesKnownAnswersAndRoundTrips)
{
    for (const BytesVector& v : kBytesVectors) {
        SCOPED_TRACE(v.plain.toHex().toStdString());
        EXPECT_EQ(FieldCipher::encryptBytes(v.plain, "secret").toHex(), v.cipherHex);
        EXPECT_EQ(FieldCipher::decryptBytes(QByteArray::fromHex(v.cipherHex), "secret"), v.plain);
    }
    // Every length around the block size survives the round trip; the output is whole blocks.
    for (int length = 0; length <= 48; ++length) {
        QByteArray plain(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i) {
            plain[i] = static_cast<char>((i * 37 + length) & 0xff);
        }
        const QByteArray cipher = FieldCipher::encryptBytes(plain, "secret");
        EXPECT_EQ(cipher.size(), (length / 16 + 1) * 16) << length;
        EXPECT_EQ(FieldCipher::decryptBytes(cipher, "secret"), plain) << length;
    }
}

TEST(FieldCipherTest, RejectsCiphertextThatIsNotBase64OrNotWholeBlocks)
{
    const char* const notBase64[] = {
        "not base64!",
        "DxKoO3TaKC84OVx4uFi1Sw=",                      // a padding character missing
        "DxKoO3TaKC84OVx4uFi1Sw",                       // unpadded
        "DxKoO3TaKC84 OVx4uFi1Sw==",                    // white space
        "DxKoO3TaKC84\nOVx4uFi1Sw==",                   // line break
        "OKsR2qtBmIcDgF-KgoVsFA7cb-UJpdclIjC4kd9fcF0=", // URL-safe alphabet
        "DxKoO3TaKC84OVx4uFi1Sw==\xc3\xa9",             // non-ASCII
        "DxKoO3TaKC84OVx4uFi1Sw==AAAA",                 // data after the padding
    };
    for (const char* text : notBase64) {
        EXPECT_THROW(FieldCipher::decryptText(utf8(text), "secret"), CipherError) << text;
    }
    // Valid Base64 of 0, 15, 17 and 31 bytes: not a whole number of 16-byte blocks.
    for (const int length : {0, 15, 17, 31}) {
        const QByteArray bytes(length, 'A');
        EXPECT_THROW(FieldCipher::decryptText(QString::fromLatin1(bytes.toBase64()), "secret"), CipherError)
            << length;
        EXPECT_THROW(FieldCipher::decryptBytes(bytes, "secret"), CipherError) << length;
    }
}

TEST(FieldCipherTest, WrongSecretFailsOnPaddingOrGivesGarbage)
{
    // echo DxKoO3TaKC84OVx4uFi1Sw== | openssl enc -d -aes-256-cbc -K <K of "wrong"> -iv <IV> -base64 -A
    //   -> "bad decrypt"
    EXPECT_THROW(FieldCipher::decryptText("DxKoO3TaKC84OVx4uFi1Sw==", "wrong"), CipherError);
    EXPECT_THROW(FieldCipher::decryptText("DxKoO3TaKC84OVx4uFi1Sw==", "Secret"), CipherError);
    // A damaged last block fails the same way.
    QByteArray damaged = QByteArray::fromBase64("DxKoO3TaKC84OVx4uFi1Sw==");
    damaged[15] = static_cast<char>(damaged[15] ^ 0x01);
    EXPECT_THROW(FieldCipher::decryptBytes(damaged, "secret"), CipherError);

    // With the key of "wrong-207" openssl accepts the padding and returns 15 garbage bytes
    // (xxd -p: 75204fe51edd29320f8355fb1ce579); as text they decode with U+FFFD, as Python's
    // bytes.decode('utf-8', 'replace') gives 'u O\ufffd\x1e\ufffd)2\x0f\ufffdU\ufffd\x1c\ufffdy'.
    EXPECT_EQ(
        FieldCipher::decryptBytes(QByteArray::fromBase64("DxKoO3TaKC84OVx4uFi1Sw=="), "wrong-207").toHex(),
        "75204fe51edd29320f8355fb1ce579");
    EXPECT_EQ(FieldCipher::decryptText("DxKoO3TaKC84OVx4uFi1Sw==", "wrong-207"),
              QString::fromUtf16(u"u O\uFFFD\x1e\uFFFD)2\x0f\uFFFDU\uFFFD\x1c\uFFFDy"));
}

// The padding is checked by FieldCipher itself (so that a wrong key leaves nothing on OpenSSL's
// per-thread error queue): it must accept and reject exactly what OpenSSL's check does. Last
// blocks crafted by flipping bits of the block before (every pad value from 0 to 20, with and
// without one wrong byte inside the padding), and a thousand wrong secrets, some of which happen
// to give valid padding.
TEST(FieldCipherTest, PaddingCheckAgreesWithOpenSslAndLeavesNoErrorBehind)
{
    const QByteArray threeBlocks =
        QByteArray::fromBase64("v0/4PrzOLbBV9gpV9iBfOY999i/pt6PVmT+DJNomnEyGGQCoakKPOAQJafInXY+3");
    ASSERT_EQ(threeBlocks.size(), 48); // 43 bytes of text and a pad of 5
    struct Case
    {
        QByteArray cipher;
        QString secret;
    };
    const QByteArray lastBlock =
        (FieldCipher::decryptBytes(threeBlocks, "secret") + QByteArray(5, 5)).mid(32);
    std::vector<Case> cases;
    for (int pad = 0; pad <= 20; ++pad) {
        for (int wrongAt = 0; wrongAt <= std::min(pad, 16); ++wrongAt) { // 0: no wrong byte
            QByteArray cipher = threeBlocks;
            // Byte i of the last block's plaintext changes by what byte i of block 2 is flipped by.
            for (int i = 0; i < 16; ++i) {
                const int fromEnd = 16 - i;
                char wanted = static_cast<char>(fromEnd <= pad ? pad : 'A');
                if (fromEnd == wrongAt) {
                    wanted = static_cast<char>(wanted ^ 0x20);
                }
                cipher[16 + i] = static_cast<char>(cipher[16 + i] ^ lastBlock[i] ^ wanted);
            }
            cases.push_back({cipher, QStringLiteral("secret")});
        }
    }
    for (int i = 0; i < 1000; ++i) {
        cases.push_back({threeBlocks, QStringLiteral("wrong-%1").arg(i)});
    }

    int accepted = 0;
    int rejected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cipher.toHex().toStdString() + " " + c.secret.toStdString());
        const std::optional<QByteArray> expected = opensslDecrypt(c.cipher, c.secret);
        ASSERT_EQ(ERR_peek_error(), 0UL);
        std::optional<QByteArray> got;
        try {
            got = FieldCipher::decryptBytes(c.cipher, c.secret);
        } catch (const CipherError&) {
        }
        EXPECT_EQ(got, expected);
        // A failed decryption is an expected event: nothing stays on the thread's error queue.
        EXPECT_EQ(ERR_peek_error(), 0UL);
        FieldCipher::Decryptor decryptor(c.secret);
        std::optional<QString> gotText;
        try {
            gotText = decryptor.decryptBase64(c.cipher.toBase64());
        } catch (const CipherError&) {
        }
        EXPECT_EQ(gotText, expected ? std::optional<QString>(QString::fromUtf8(*expected)) : std::nullopt);
        EXPECT_EQ(ERR_peek_error(), 0UL);
        (expected ? accepted : rejected) += 1;
    }
    EXPECT_GE(accepted, 16 + 2); // every valid pad, and a few wrong secrets by chance
    EXPECT_GT(rejected, 900);
}

TEST(FieldCipherTest, CheckingTheEndFailsExactlyWhenDecryptingTheWholeFails)
{
    // Each ciphertext, whole or damaged, against decryptBytes of the whole: checkCiphertextEnd sees
    // only the length and the last 32 bytes and must agree on every one.
    struct Damage
    {
        const char* name;
        QByteArray (*apply)(QByteArray);
    };
    const Damage damages[] = {
        {"none", [](QByteArray b) { return b; }},
        {"last byte flipped", [](QByteArray b) { return flipped(b, b.size() - 1); }},
        // The block before the last is the last one's IV: it changes the padding too.
        {"byte of the block before the last flipped", [](QByteArray b) { return flipped(b, b.size() - 17); }},
        {"first byte flipped", [](QByteArray b) { return flipped(b, 0); }},
        {"one byte cut off", [](QByteArray b) { return b.chopped(b.isEmpty() ? 0 : 1); }},
        {"last block cut off", [](QByteArray b) { return b.chopped(std::min<qsizetype>(16, b.size())); }},
        {"a zero block appended", [](QByteArray b) { return b + QByteArray(16, '\0'); }},
    };
    int failures = 0;
    int passes = 0;
    for (int length = 0; length <= 70; ++length) {
        QByteArray plain(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i) {
            plain[i] = static_cast<char>((i * 131 + length * 7) & 0xff);
        }
        for (const char* secret : {"secret", "wrong-207"}) {
            const QByteArray whole = FieldCipher::encryptBytes(plain, "secret");
            for (const Damage& damage : damages) {
                const QByteArray cipher = damage.apply(whole);
                SCOPED_TRACE(QStringLiteral("length %1, secret %2, %3")
                                 .arg(length)
                                 .arg(QLatin1String(secret), QLatin1String(damage.name))
                                 .toStdString());
                bool wholeFails = false;
                try {
                    FieldCipher::decryptBytes(cipher, QString::fromLatin1(secret));
                } catch (const CipherError&) {
                    wholeFails = true;
                }
                bool endFails = false;
                try {
                    FieldCipher::checkCiphertextEnd(
                        QByteArrayView(cipher).last(std::min<qsizetype>(32, cipher.size())), cipher.size(),
                        QString::fromLatin1(secret));
                } catch (const CipherError&) {
                    endFails = true;
                }
                EXPECT_EQ(endFails, wholeFails);
                (wholeFails ? failures : passes) += 1;
            }
        }
    }
    // The table holds both kinds, so agreeing cannot come from always failing or never failing.
    EXPECT_GT(failures, 100);
    EXPECT_GT(passes, 100);

    // Fewer bytes than the check needs is the caller's mistake, and says so.
    const QByteArray cipher = FieldCipher::encryptBytes(QByteArray(40, 'x'), "secret");
    EXPECT_THROW(FieldCipher::checkCiphertextEnd(QByteArrayView(cipher).last(16), cipher.size(), "secret"),
                 CipherError);
}

TEST(FieldCipherTest, MalformedUtf8PlaintextDecodesWithReplacementCharacters)
{
    // printf 'ab\xff\xfecd\xc3' | openssl enc -aes-256-cbc -K $K -iv $IV -base64 -A   (secret "secret")
    EXPECT_EQ(FieldCipher::decryptText("zHA9TxUCgfrxKTwA7GM8+Q==", "secret"),
              QString::fromUtf16(u"ab\uFFFD\uFFFDcd\uFFFD"));
}

TEST(FieldCipherTest, FieldsKeepEmptyValuesEmpty)
{
    const QString master = "correct horse battery staple";
    EXPECT_EQ(FieldCipher::encryptField(std::nullopt, master), QString());
    EXPECT_EQ(FieldCipher::encryptField(QString(), master), QString());
    EXPECT_EQ(FieldCipher::encryptField(QString(""), master), QString());
    EXPECT_EQ(FieldCipher::decryptField(std::nullopt, master), QString());
    // An empty stored text is never handed to the cipher, which would reject it.
    EXPECT_EQ(FieldCipher::decryptField(QString(""), master), QString());
    EXPECT_THROW(FieldCipher::decryptText("", master), CipherError);

    EXPECT_EQ(FieldCipher::encryptField(QString("hunter2"), master), "7lPGjjFuckydERjZGwoAsg==");
    EXPECT_EQ(FieldCipher::decryptField(QString("7lPGjjFuckydERjZGwoAsg=="), master), "hunter2");
    EXPECT_THROW(FieldCipher::decryptField(QString("7lPGjjFuckydERjZGwoAsg=="), "another password"),
                 CipherError);
}

TEST(FieldCipherTest, SafeToCallFromSeveralThreads)
{
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &mismatches] {
            const TextVector& v = kTextVectors[t];
            for (int i = 0; i < 200; ++i) {
                if (FieldCipher::encryptText(utf8(v.plaintext), utf8(v.secret)) != utf8(v.base64) ||
                    FieldCipher::decryptText(utf8(v.base64), utf8(v.secret)) != utf8(v.plaintext)) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// The listings' decryptor keeps one key schedule for many fields and sets only the IV again per
// field. Known answers, then fields that fail (bad Base64, bad padding, another key's ciphertext,
// a damaged block) between good ones: each must give what decryptText gives, and a failure must
// not leave the context in a state that spoils the next field.
TEST(FieldCipherTest, DecryptorGivesWhatDecryptTextGivesFieldAfterField)
{
    for (const TextVector& v : kTextVectors) {
        SCOPED_TRACE(v.plaintext);
        FieldCipher::Decryptor decryptor(utf8(v.secret));
        EXPECT_EQ(decryptor.decryptBase64(v.base64), utf8(v.plaintext));
        EXPECT_EQ(decryptor.decryptBase64(v.base64), utf8(v.plaintext)); // a second field, same key
    }

    QByteArray damaged =
        QByteArray::fromBase64("v0/4PrzOLbBV9gpV9iBfOY999i/pt6PVmT+DJNomnEyGGQCoakKPOAQJafInXY+3");
    damaged[damaged.size() - 1] = static_cast<char>(damaged[damaged.size() - 1] ^ 0x01);
    const QByteArray fields[] = {
        "OKsR2qtBmIcDgF+KgoVsFA7cb+UJpdclIjC4kd9fcF0=",
        "DxKoO3TaKC84OVx4uFi1Sw==",
        "not base64!",
        "3TFEnfLDGcJchJpigd4cmQ==",
        FieldCipher::encryptText("other key", "not secret").toLatin1(), // fails on padding, or garbage
        "DxKoO3TaKC84OVx4uFi1Sw==",
        damaged.toBase64(),
        "v0/4PrzOLbBV9gpV9iBfOY999i/pt6PVmT+DJNomnEyGGQCoakKPOAQJafInXY+3",
        QByteArray(24, 'A'), // 18 bytes: not whole blocks
        "DxKoO3TaKC84OVx4uFi1Sw==\xc3\xa9",
        "zHA9TxUCgfrxKTwA7GM8+Q==",
        "hello-not-padded",
        "DxKoO3TaKC84OVx4uFi1Sw==",
    };
    FieldCipher::Decryptor decryptor(QStringLiteral("secret"));
    int failures = 0;
    for (const QByteArray& field : fields) {
        SCOPED_TRACE(field.toStdString());
        std::optional<QString> expected;
        try {
            expected = FieldCipher::decryptText(QString::fromUtf8(field), "secret");
        } catch (const CipherError&) {
        }
        if (expected) {
            EXPECT_EQ(decryptor.decryptBase64(field), *expected);
        } else {
            ++failures;
            EXPECT_THROW(decryptor.decryptBase64(field), CipherError);
        }
    }
    EXPECT_GE(failures, 5); // the table really mixes failures in
}
