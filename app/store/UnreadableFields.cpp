/*
 * Decrypts stored texts column by column and turns a CipherError into the marker plus an entry in
 * the caller's list, so reading the record goes on. The list is appended to and never cleared
 * here, so one list can gather a whole record's columns before logOnce() reports them. Other
 * exceptions reach the caller.
 */
#include "store/UnreadableFields.h"

#include "protect/CipherError.h"
#include "protect/FieldCipher.h"
#include "shell/AppLog.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace kavira {

const QString& UnreadableFields::marker()
{
    static const QString sign(QChar(0x26A0));
    return sign;
}

const QString& UnreadableFields::tooltip()
{
    static const QString text =
        QStringLiteral(
            "Some of this record's texts cannot be decrypted with this vault's key; they are shown as %1.")
            .arg(marker());
    return text;
}

std::optional<QString> UnreadableFields::decryptOrMark(const SqlRow& row, const QString& column,
                                                       const QString& masterPassword, QStringList& unreadable)
{
    const QVariant* found = row.find(column);
    if (!found) {
        return std::nullopt;
    }
    try {
        // SQL NULL is an invalid QVariant and is passed on as nullopt, which keeps it distinct
        // from a stored empty text.
        return FieldCipher::decryptField(
            !found->isValid() ? std::nullopt : std::optional<QString>(found->toString()), masterPassword);
    } catch (const CipherError&) {
        unreadable.append(column);
        return marker();
    }
}

QString UnreadableFields::decryptOrMark(const SqlCursor& row, int index, const QString& column,
                                        FieldCipher::Decryptor& decryptor, QStringList& unreadable)
{
    const QByteArrayView stored = row.textBytes(index);
    // NULL and empty text both arrive as an empty view, so neither reaches the decryptor or counts
    // as unreadable.
    if (stored.isEmpty()) {
        return QString();
    }
    try {
        return decryptor.decryptBase64(stored);
    } catch (const CipherError&) {
        unreadable.append(column);
        return marker();
    }
}

void UnreadableFields::logOnce(const char* recordKind, const std::optional<QString>& guid,
                               const QStringList& unreadable)
{
    if (unreadable.isEmpty()) {
        return;
    }
    static QMutex mutex;
    static QSet<QString> logged;
    // Kind "item" with GUID "ab" gives "item ab". Records of one kind without a GUID share a key,
    // so only the first of them is logged.
    const QString key = QLatin1String(recordKind) + QLatin1Char(' ') + guid.value_or(QString());
    {
        // Lookup and insert happen under one lock, so two threads cannot both log a key; the lock
        // is released before the log is written.
        const QMutexLocker lock(&mutex);
        if (logged.contains(key)) {
            return;
        }
        logged.insert(key);
    }
    AppLog::instance().log(QStringLiteral("unreadable"),
                           QStringLiteral("%1 %2: %3 do not decrypt with this vault's key; shown as %4")
                               .arg(QLatin1String(recordKind),
                                    guid.value_or(QStringLiteral("(no GUID)")).left(64),
                                    unreadable.join(QStringLiteral(", ")), marker()));
}

} // namespace kavira
