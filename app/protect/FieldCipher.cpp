#include "protect/FieldCipher.h"

#include "protect/CipherError.h"

#include <QStringDecoder>

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace kavira {

namespace {

constexpr int kKeyLength = 32;
constexpr int kIvLength = 16;
constexpr int kBlock = 16;

struct KeyMaterial
{
    std::array<unsigned char, 48> digest{};
    const unsigned char* key() const { return digest.data(); }
    const unsigned char* iv() const { return digest.data() + kKeyLength; }
};

KeyMaterial deriveKey(const QString& secret)
{
    // Derived anew on every call: nothing about the secret is kept between calls.
    KeyMaterial material;
    const QByteArray bytes = secret.toUtf8();
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), material.digest.data(), &length,
                   EVP_sha384(), nullptr) != 1 ||
        length != material.digest.size()) {
        throw CipherError("key derivation failed");
    }
    static_assert(kKeyLength + kIvLength == 48);
    return material;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QByteArray runCipher(const QByteArray& input, const QString& secret, bool encrypt)
{
    const KeyMaterial material = deriveKey(secret);
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, material.key(), material.iv(), encrypt ? 1 : 0) !=
            1) {
        throw CipherError("cipher initialisation failed");
    }
    QByteArray output(input.size() + kBlock, Qt::Uninitialized);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(output.data()), &written,
                         reinterpret_cast<const unsigned char*>(input.constData()), static_cast<int>(input.size())) != 1) {
        throw CipherError(encrypt ? "encryption failed" : "decryption failed");
    }
    int finalWritten = 0;
    if (EVP_CipherFinal_ex(context.get(), reinterpret_cast<unsigned char*>(output.data()) + written, &finalWritten) !=
        1) {
        throw CipherError(encrypt ? "encryption failed" : "bad padding: wrong key or damaged ciphertext");
    }
    output.truncate(written + finalWritten);
    return output;
}

} // namespace

QByteArray FieldCipher::encryptBytes(const QByteArray& plain, const QString& secret)
{
    return runCipher(plain, secret, true);
}

QByteArray FieldCipher::decryptBytes(const QByteArray& cipher, const QString& secret)
{
    if (cipher.size() % kBlock != 0 || cipher.isEmpty()) {
        throw CipherError("ciphertext length is not a whole number of 16-byte blocks");
    }
    return runCipher(cipher, secret, false);
}

QString FieldCipher::encryptText(const QString& plaintext, const QString& secret)
{
    return QString::fromLatin1(encryptBytes(plaintext.toUtf8(), secret).toBase64());
}

QString FieldCipher::decryptText(const QString& ciphertext, const QString& secret)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(ciphertext.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok || ciphertext.size() % 4 != 0) {
        throw CipherError("ciphertext is not valid Base64");
    }
    for (const QChar c : ciphertext) {
        if (c.unicode() > 0x7f) {
            throw CipherError("ciphertext is not valid Base64");
        }
    }
    const QByteArray plain = decryptBytes(decoded.decoded, secret);
    // QString::fromUtf8 replaces malformed sequences with U+FFFD instead of failing.
    return QString::fromUtf8(plain);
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
