/*
 * Hashes a text's UTF-8 bytes with one OpenSSL call and returns the digest as hexadecimal text.
 */
#include "protect/Digests.h"

#include <QByteArray>

#include <openssl/evp.h>
#include <stdexcept>

namespace kavira {

namespace {

QString hexDigest(const EVP_MD* md, const QString& text)
{
    const QByteArray data = text.toUtf8();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // On success length holds the digest's size: MD5 gives 16 bytes, so 32 characters, and SHA-256
    // gives 32 bytes, so 64.
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &length, md, nullptr) != 1) {
        throw std::runtime_error("digest failed");
    }
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(out), static_cast<int>(length)).toHex());
}

} // namespace

QString md5Hex(const QString& text)
{
    return hexDigest(EVP_md5(), text);
}

QString sha256Hex(const QString& text)
{
    return hexDigest(EVP_sha256(), text);
}

} // namespace kavira
