#include "protect/FieldCipher.h"

#include "protect/CipherError.h"

#include <QStringEncoder>

#include <array>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <vector>

namespace kavira {

namespace {

constexpr int kKeyLength = 32;
constexpr int kIvLength = 16;
constexpr int kBlock = 16;
constexpr int kDigestLength = 48;
static_assert(kKeyLength + kIvLength == kDigestLength);

// The algorithm objects are fetched from the provider once per process: an implicit fetch on every
// call (EVP_sha384(), EVP_aes_256_cbc()) costs about as much as decrypting a short field. They hold
// no key material.
struct Algorithms
{
    EVP_MD* sha384 = EVP_MD_fetch(nullptr, "SHA384", nullptr);
    EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    ~Algorithms()
    {
        EVP_MD_free(sha384);
        EVP_CIPHER_free(aes);
    }
};

const Algorithms& algorithms()
{
    static const Algorithms fetched;
    if (fetched.sha384 == nullptr || fetched.aes == nullptr) {
        throw CipherError("SHA-384 or AES-256-CBC is not available from OpenSSL");
    }
    return fetched;
}

// One digest and one cipher context per thread, reset before every use, so that a listing does
// not allocate two contexts per field. Key and IV live in them only during one call.
struct ThreadContexts
{
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    ~ThreadContexts()
    {
        EVP_MD_CTX_free(digest);
        EVP_CIPHER_CTX_free(cipher); // clears the expanded key
    }
};

ThreadContexts& contexts()
{
    thread_local ThreadContexts perThread;
    if (perThread.digest == nullptr || perThread.cipher == nullptr) {
        throw CipherError("out of memory for cipher contexts");
    }
    return perThread;
}

struct KeyMaterial
{
    std::array<unsigned char, kDigestLength> digest{};
    const unsigned char* key() const { return digest.data(); }
    const unsigned char* iv() const { return digest.data() + kKeyLength; }
    ~KeyMaterial() { OPENSSL_cleanse(digest.data(), digest.size()); }
};

// Derived anew on every call: nothing about the secret is kept between calls.
void deriveKey(const QString& secret, KeyMaterial& material)
{
    // UTF-8 bytes of the secret into a per-thread buffer: no allocation per field.
    thread_local std::vector<char> bytes;
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    bytes.resize(static_cast<size_t>(toUtf8.requiredSpace(secret.size())));
    const qsizetype secretLength = toUtf8.appendToBuffer(bytes.data(), secret) - bytes.data();
    EVP_MD_CTX* context = contexts().digest;
    unsigned int length = 0;
    const bool ok = EVP_DigestInit_ex2(context, algorithms().sha384, nullptr) == 1 &&
                    EVP_DigestUpdate(context, bytes.data(), static_cast<size_t>(secretLength)) == 1 &&
                    EVP_DigestFinal_ex(context, material.digest.data(), &length) == 1 &&
                    length == kDigestLength;
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (!ok) {
        throw CipherError("key derivation failed");
    }
}

// Decryption runs with OpenSSL's padding turned off and checks the PKCS#7 padding here: a wrong key
// or a damaged text is an expected event in a vault (it is shown as unreadable), and OpenSSL would
// report it by pushing an error onto the calling thread's error queue. Left there, a stale error
// confuses the next OpenSSL user on that thread (the TLS of a request) and keeps a per-thread error
// state alive on pool threads. Gives the length without the padding, or -1 when it is not valid.
int unpaddedLength(const unsigned char* plain, int length)
{
    if (length < kBlock) {
        return -1;
    }
    const unsigned char pad = plain[length - 1];
    // Every byte of the last block is looked at whatever the pad says.
    unsigned char mismatch = static_cast<unsigned char>(pad == 0 || pad > kBlock);
    for (int i = 1; i <= kBlock; ++i) {
        const bool inPadding = i <= pad;
        mismatch |= static_cast<unsigned char>(inPadding && plain[length - i] != pad);
    }
    return mismatch != 0 ? -1 : length - pad;
}

// Runs AES-256-CBC with PKCS#7 padding over input into output (which needs input + one block of
// room); gives the number of bytes written.
// iv: the derived one when null (a whole ciphertext), else the block before input (its end).
int runCipher(const unsigned char* input, int inputLength, unsigned char* output, const QString& secret,
              bool encrypt, const unsigned char* iv = nullptr)
{
    KeyMaterial material;
    deriveKey(secret, material);
    // Re-initialising the thread's context with a new key and IV reuses its provider state instead
    // of allocating a new one per field; it is reset only after a failure.
    EVP_CIPHER_CTX* context = contexts().cipher;
    if (EVP_CipherInit_ex2(context, algorithms().aes, material.key(), iv ? iv : material.iv(),
                           encrypt ? 1 : 0, nullptr) != 1) {
        EVP_CIPHER_CTX_reset(context);
        throw CipherError("cipher initialisation failed");
    }
    // The thread's context serves both directions: the padding is set on every use.
    if (EVP_CIPHER_CTX_set_padding(context, encrypt ? 1 : 0) != 1) {
        EVP_CIPHER_CTX_reset(context);
        throw CipherError("cipher initialisation failed");
    }
    int written = 0;
    if (EVP_CipherUpdate(context, output, &written, input, inputLength) != 1) {
        EVP_CIPHER_CTX_reset(context);
        throw CipherError(encrypt ? "encryption failed" : "decryption failed");
    }
    int finalWritten = 0;
    if (EVP_CipherFinal_ex(context, output + written, &finalWritten) != 1) {
        EVP_CIPHER_CTX_reset(context);
        throw CipherError(encrypt ? "encryption failed" : "decryption failed");
    }
    if (encrypt) {
        return written + finalWritten;
    }
    const int length = unpaddedLength(output, written + finalWritten);
    if (length < 0) {
        OPENSSL_cleanse(output, static_cast<size_t>(written + finalWritten));
        throw CipherError("bad padding: wrong key or damaged ciphertext");
    }
    return length;
}

QByteArray cipherBytes(const QByteArray& input, const QString& secret, bool encrypt)
{
    QByteArray output(input.size() + kBlock, Qt::Uninitialized);
    const int length =
        runCipher(reinterpret_cast<const unsigned char*>(input.constData()), static_cast<int>(input.size()),
                  reinterpret_cast<unsigned char*>(output.data()), secret, encrypt);
    output.truncate(length);
    return output;
}

bool isBase64Character(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'/';
}

// Strict standard Base64: whole quartets, the alphabet only, "=" only as the last one or two
// characters; no white space, no line breaks. Gives the decoded length, writing into out. ascii
// holds the text's characters as bytes (a character outside ASCII never passes the check).
int decodeBase64(const unsigned char* ascii, qsizetype length, std::vector<unsigned char>& out)
{
    if (length == 0 || length % 4 != 0) {
        throw CipherError("ciphertext is not valid Base64");
    }
    int padding = 0;
    if (ascii[length - 1] == '=') {
        padding = ascii[length - 2] == '=' ? 2 : 1;
    }
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = ascii[i];
        if (!isBase64Character(c) && !(c == u'=' && i >= length - padding)) {
            throw CipherError("ciphertext is not valid Base64");
        }
    }
    out.resize(static_cast<size_t>(length / 4 * 3));
    const int decoded = EVP_DecodeBlock(out.data(), ascii, static_cast<int>(length));
    if (decoded < 0) {
        throw CipherError("ciphertext is not valid Base64");
    }
    // EVP_DecodeBlock counts the padding positions as zero bytes.
    return decoded - padding;
}

// decryptText's work on the Base64 text's bytes.
QString decryptAscii(const unsigned char* ascii, qsizetype asciiLength, const QString& secret)
{
    thread_local std::vector<unsigned char> decoded;
    thread_local std::vector<unsigned char> plain;
    const int length = decodeBase64(ascii, asciiLength, decoded);
    if (length == 0 || length % kBlock != 0) {
        throw CipherError("ciphertext length is not a whole number of 16-byte blocks");
    }
    plain.resize(static_cast<size_t>(length + kBlock));
    const int plainLength = runCipher(decoded.data(), length, plain.data(), secret, false);
    // QString::fromUtf8 replaces malformed sequences with U+FFFD instead of failing.
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(plain.data()), plainLength);
    OPENSSL_cleanse(plain.data(), plain.size());
    return text;
}

} // namespace

QByteArray FieldCipher::encryptBytes(const QByteArray& plain, const QString& secret)
{
    return cipherBytes(plain, secret, true);
}

QByteArray FieldCipher::decryptBytes(const QByteArray& cipher, const QString& secret)
{
    if (cipher.size() % kBlock != 0 || cipher.isEmpty()) {
        throw CipherError("ciphertext length is not a whole number of 16-byte blocks");
    }
    return cipherBytes(cipher, secret, false);
}

void FieldCipher::checkCiphertextEnd(QByteArrayView end, qint64 length, const QString& secret)
{
    if (length % kBlock != 0 || length <= 0) {
        throw CipherError("ciphertext length is not a whole number of 16-byte blocks");
    }
    // In CBC mode only the last block holds the padding, and it decrypts with the block before it
    // as its IV (the derived IV when it is the only block).
    const qsizetype needed = length > kBlock ? 2 * kBlock : kBlock;
    if (end.size() < needed) {
        throw CipherError("the end of the ciphertext given is shorter than its last two blocks");
    }
    const auto* tail = reinterpret_cast<const unsigned char*>(end.data() + end.size() - needed);
    const unsigned char* iv = length > kBlock ? tail : nullptr;
    std::array<unsigned char, 2 * kBlock> plain{};
    runCipher(tail + needed - kBlock, kBlock, plain.data(), secret, false, iv);
    OPENSSL_cleanse(plain.data(), plain.size());
}

QString FieldCipher::encryptText(const QString& plaintext, const QString& secret)
{
    return QString::fromLatin1(encryptBytes(plaintext.toUtf8(), secret).toBase64());
}

QString FieldCipher::decryptText(const QString& ciphertext, const QString& secret)
{
    // The text's characters as bytes; one outside Latin-1 becomes a byte that fails the Base64 check.
    thread_local std::vector<unsigned char> ascii;
    const qsizetype length = ciphertext.size();
    ascii.resize(static_cast<size_t>(length));
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = ciphertext.at(i).unicode();
        ascii[static_cast<size_t>(i)] = c < 0x80 ? static_cast<unsigned char>(c) : 0x80;
    }
    return decryptAscii(ascii.data(), length, secret);
}

QString FieldCipher::decryptBase64(QByteArrayView ciphertext, const QString& secret)
{
    return decryptAscii(reinterpret_cast<const unsigned char*>(ciphertext.data()), ciphertext.size(), secret);
}

struct FieldCipher::Decryptor::State
{
    KeyMaterial material;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    bool keyed = false; // the context holds the key schedule (not after a failure reset it)
    ~State() { EVP_CIPHER_CTX_free(context); } // clears the expanded key
};

FieldCipher::Decryptor::Decryptor(const QString& secret) : m_state(new State)
{
    if (m_state->context == nullptr) {
        delete m_state;
        throw CipherError("out of memory for cipher contexts");
    }
    try {
        deriveKey(secret, m_state->material);
    } catch (...) {
        delete m_state;
        throw;
    }
}

FieldCipher::Decryptor::~Decryptor()
{
    delete m_state;
}

QString FieldCipher::Decryptor::decryptBase64(QByteArrayView ciphertext)
{
    thread_local std::vector<unsigned char> decoded;
    thread_local std::vector<unsigned char> plain;
    const int length =
        decodeBase64(reinterpret_cast<const unsigned char*>(ciphertext.data()), ciphertext.size(), decoded);
    if (length == 0 || length % kBlock != 0) {
        throw CipherError("ciphertext length is not a whole number of 16-byte blocks");
    }
    plain.resize(static_cast<size_t>(length + kBlock));
    EVP_CIPHER_CTX* context = m_state->context;
    // Once keyed, only the IV is set again: the key schedule stays.
    const bool started =
        m_state->keyed
            ? EVP_CipherInit_ex2(context, nullptr, nullptr, m_state->material.iv(), 0, nullptr) == 1
            : EVP_CipherInit_ex2(context, algorithms().aes, m_state->material.key(), m_state->material.iv(),
                                 0, nullptr) == 1;
    if (!started) {
        EVP_CIPHER_CTX_reset(context);
        m_state->keyed = false;
        throw CipherError("cipher initialisation failed");
    }
    m_state->keyed = true;
    if (EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
        EVP_CIPHER_CTX_reset(context);
        m_state->keyed = false;
        throw CipherError("cipher initialisation failed");
    }
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(context, plain.data(), &written, decoded.data(), length) != 1 ||
        EVP_CipherFinal_ex(context, plain.data() + written, &finalWritten) != 1) {
        EVP_CIPHER_CTX_reset(context);
        m_state->keyed = false;
        OPENSSL_cleanse(plain.data(), plain.size());
        throw CipherError("decryption failed");
    }
    const int plainLength = unpaddedLength(plain.data(), written + finalWritten);
    if (plainLength < 0) {
        OPENSSL_cleanse(plain.data(), static_cast<size_t>(written + finalWritten));
        throw CipherError("bad padding: wrong key or damaged ciphertext");
    }
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(plain.data()), plainLength);
    OPENSSL_cleanse(plain.data(), static_cast<size_t>(written + finalWritten));
    return text;
}

QString FieldCipher::encryptField(const std::optional<QString>& value, const QString& masterPassword)
{
    if (!value || value->isEmpty()) {
        return QString();
    }
    return encryptText(*value, masterPassword);
}

QString FieldCipher::decryptField(const std::optional<QString>& stored, const QString& masterPassword)
{
    if (!stored || stored->isEmpty()) {
        return QString();
    }
    return decryptText(*stored, masterPassword);
}

} // namespace kavira
