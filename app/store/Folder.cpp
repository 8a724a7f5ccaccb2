/*
 * Converts between a PassClass row and a Folder, decrypting the name on the way in and encrypting
 * it on the way out with the master password. The two directions are not mirror images: fromRow()
 * also reads itemCount and notes an unreadable name, and toRow() writes neither.
 */
#include "store/Folder.h"

#include "protect/FieldCipher.h"
#include "store/RowValues.h"
#include "store/StoreError.h"
#include "store/UnreadableFields.h"

namespace kavira {

using namespace rowvalues;

Folder Folder::fromRow(const SqlRow& row, const QString& masterPassword)
{
    Folder folder;
    folder.id = optionalInteger(row, QStringLiteral("PassClassID"));
    folder.order = optionalInteger(row, QStringLiteral("PassClassOrder"));
    // The name is the only field decrypted here, so a non-empty list can only mean the name.
    QStringList unreadable;
    folder.name =
        UnreadableFields::decryptOrMark(row, QStringLiteral("PassClassName"), masterPassword, unreadable);
    folder.nameUnreadable = !unreadable.isEmpty();
    folder.guid = optionalText(row, QStringLiteral("PassClassGUID"));
    folder.color = optionalText(row, QStringLiteral("PassClassColor"));
    folder.icon = optionalText(row, QStringLiteral("PassClassIcon"));
    folder.lastUpdate = requiredTime(row, QStringLiteral("PassClassLastUpdate"));
    folder.itemCount = optionalInteger(row, QStringLiteral("itemCount"));
    UnreadableFields::logOnce("folder", folder.guid, unreadable);
    return folder;
}

QVariantMap Folder::toRow(const QString& masterPassword) const
{
    if (!lastUpdate) {
        throw StoreError("a folder row needs its time of last change");
    }
    QVariantMap row;
    if (id) {
        row.insert(QStringLiteral("PassClassID"), *id);
    }
    row.insert(QStringLiteral("PassClassOrder"), integerValue(order));
    // Encrypts the name as it stands, even if it is the marker for an unreadable one;
    // updateFolder() handles that case itself.
    row.insert(QStringLiteral("PassClassName"), FieldCipher::encryptField(name, masterPassword));
    row.insert(QStringLiteral("PassClassGUID"), textValue(guid));
    row.insert(QStringLiteral("PassClassColor"), textValue(color));
    row.insert(QStringLiteral("PassClassIcon"), textValue(icon));
    row.insert(QStringLiteral("PassClassLastUpdate"), timeValue(*lastUpdate));
    return row;
}

} // namespace kavira
