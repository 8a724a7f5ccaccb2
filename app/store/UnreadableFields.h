#pragma once

#include "protect/FieldCipher.h"
#include "store/SqlCursor.h"
#include "store/SqlRow.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kavira {

// Secret texts that do not decrypt with the signed-in user's key (a record damaged in transit, or
// encrypted elsewhere with another key). Such a text must not make the whole listing fail: the
// record is read with the marker in its place, so it can still be seen, trashed, restored and
// deleted, and writing the record back leaves the stored ciphertext of that column alone.
class UnreadableFields
{
public:
    // What a text that does not decrypt reads as: a warning sign, the same in every language.
    static const QString& marker();
    // The tooltip of a record shown with the marker: fixed English text.
    static const QString& tooltip();

    // The decrypted text of column, or the marker with the column appended to unreadable when the
    // stored text does not decrypt. Nothing when the row has no such column.
    static std::optional<QString> decryptOrMark(const SqlRow& row, const QString& column,
                                                const QString& masterPassword, QStringList& unreadable);
    // The same for column index of a row being stepped (named column in unreadable), with the
    // listing's decryptor of the master password; NULL or empty gives the empty text.
    static QString decryptOrMark(const SqlCursor& row, int index, const QString& column,
                                 FieldCipher::Decryptor& decryptor, QStringList& unreadable);

    // One line in the file log the first time this process meets unreadable texts of the record
    // with that GUID (the column names only, never the texts). Any thread.
    static void logOnce(const char* recordKind, const std::optional<QString>& guid,
                        const QStringList& unreadable);
};

} // namespace kavira
