#pragma once

#include <QByteArray>
#include <QByteArrayView>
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
    // decryptText of the Base64 text's bytes as they are stored (a non-ASCII byte is not Base64).
    static QString decryptBase64(QByteArrayView ciphertext, const QString& secret);
    static QByteArray encryptBytes(const QByteArray& plain, const QString& secret);
    static QByteArray decryptBytes(const QByteArray& cipher, const QString& secret);
    // Throws exactly when decryptBytes would on a ciphertext of length bytes that ends with end
    // (at least its last 32 bytes, or the whole of a one-block ciphertext): only the length and the
    // last block's padding can fail, so a file need not be read whole to know whether it decrypts.
    static void checkCiphertextEnd(QByteArrayView end, qint64 length, const QString& secret);

    // decryptText for many fields of one secret (a listing of thousands of entries): the key and IV
    // are derived once and the key schedule is kept in the object's own context, so each field
    // costs only its Base64 decoding and AES blocks. Gives exactly what decryptText gives, and
    // throws as it does. The key material lives only as long as the object and is cleared when
    // it goes. One thread at a time.
    class Decryptor
    {
    public:
        explicit Decryptor(const QString& secret);
        ~Decryptor();
        Decryptor(const Decryptor&) = delete;
        Decryptor& operator=(const Decryptor&) = delete;

        QString decryptBase64(QByteArrayView ciphertext);

    private:
        struct State;
        State* m_state;
    };

    // A stored column: nothing or empty stays empty and never touches the cipher.
    static QString encryptField(const std::optional<QString>& value, const QString& masterPassword);
    static QString decryptField(const std::optional<QString>& stored, const QString& masterPassword);
};

} // namespace kavira
