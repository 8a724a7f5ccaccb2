#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kavira {

// AES-256-CBC with PKCS#7 padding; key and IV are the two halves of SHA-384 over the UTF-8 bytes
// of a secret text. Deterministic by design: the same text and secret always give the same
// ciphertext, on every machine, which the stored vaults and the server copies rely on.
// All functions are pure and thread-safe; failures throw CipherError.
class FieldCipher
{
public:
    // Base64 (standard alphabet, padded, no line breaks) of the ciphertext of the UTF-8 bytes.
    static QString encryptText(const QString& plaintext, const QString& secret);
    // Inverse of encryptText; malformed UTF-8 in the result becomes U+FFFD.
    static QString decryptText(const QString& ciphertext, const QString& secret);
    static QByteArray encryptBytes(const QByteArray& plain, const QString& secret);
    static QByteArray decryptBytes(const QByteArray& cipher, const QString& secret);

    // A stored column: nothing or empty stays empty and never touches the cipher.
    static QString encryptField(const std::optional<QString>& value, const QString& masterPassword);
    static QString decryptField(const std::optional<QString>& stored, const QString& masterPassword);
};

} // namespace kavira
