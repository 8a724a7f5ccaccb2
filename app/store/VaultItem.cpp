/*
 * Converts an entry between its PassItem row and its in-memory form, decrypting seven texts on
 * reading and encrypting them again on writing. Reading tolerates a text that does not decrypt,
 * but not a missing time of last change. toRow never looks at unreadableColumns: a marker text is
 * encrypted like any other, so code that updates a row has to leave the listed columns out itself.
 */
#include "store/VaultItem.h"

#include "protect/FieldCipher.h"
#include "store/RowValues.h"
#include "store/StoreError.h"
#include "store/UnreadableFields.h"

namespace kavira {

using namespace rowvalues;

VaultItem VaultItem::fromRow(const SqlRow& row, const QString& masterPassword)
{
    VaultItem item;
    item.id = optionalInteger(row, QStringLiteral("PassItemID"));
    item.folderId = optionalInteger(row, QStringLiteral("PassItemClassID"));
    item.order = optionalInteger(row, QStringLiteral("PassItemOrder"));
    // A NULL Status leaves the field empty, which stays distinct from a stored 0.
    if (const auto status = optionalInteger(row, QStringLiteral("Status"))) {
        item.status = static_cast<int>(*status);
    }
    item.guid = optionalText(row, QStringLiteral("PassItemGUID"));
    item.color = optionalText(row, QStringLiteral("PassItemColor"));
    item.icon = optionalText(row, QStringLiteral("PassItemIcon"));
    // Read before the texts, so a row without this time throws before any decryption is done.
    item.lastUpdate = requiredTime(row, QStringLiteral("PassItemLastUpdate"));
    // Refers to the item's own list, so the seven calls below record their failures directly in
    // the result.
    QStringList& unreadable = item.unreadableColumns;
    item.name =
        UnreadableFields::decryptOrMark(row, QStringLiteral("PassItemName"), masterPassword, unreadable);
    item.loginName =
        UnreadableFields::decryptOrMark(row, QStringLiteral("PassItemLoginName"), masterPassword, unreadable);
    item.password =
        UnreadableFields::decryptOrMark(row, QStringLiteral("PassItemPassword"), masterPassword, unreadable);
    item.url =
        UnreadableFields::decryptOrMark(row, QStringLiteral("PassItemURL"), masterPassword, unreadable);
    item.other1 =
        UnreadableFields::decryptOrMark(row, QStringLiteral("PassItemOther1"), masterPassword, unreadable);
    item.other2 =
        UnreadableFields::decryptOrMark(row, QStringLiteral("PassItemOther2"), masterPassword, unreadable);
    item.other3 =
        UnreadableFields::decryptOrMark(row, QStringLiteral("PassItemOther3"), masterPassword, unreadable);
    item.imageTime = optionalTime(row, QStringLiteral("PassItemImage"));
    item.audioTime = optionalTime(row, QStringLiteral("PassItemAudio"));
    item.photoTime = optionalTime(row, QStringLiteral("PassItemPhoto"));
    item.isImage = flag(row, QStringLiteral("PassItemIsImage"));
    item.isAudio = flag(row, QStringLiteral("PassItemIsAudio"));
    item.isPhoto = flag(row, QStringLiteral("PassItemIsPhoto"));
    // Comes after the last decryption, when the list of unreadable columns is complete.
    UnreadableFields::logOnce("entry", item.guid, unreadable);
    return item;
}

QVariantMap VaultItem::toRow(const QString& masterPassword) const
{
    // The time is dereferenced further down, which is undefined for an empty optional.
    if (!lastUpdate) {
        throw StoreError("an entry row needs its time of last change");
    }
    QVariantMap row;
    // A new entry leaves the key out instead of passing a null, so the database fills the column.
    if (id) {
        row.insert(QStringLiteral("PassItemID"), *id);
    }
    // From here to PassItemOther3 each key is present even when its field is empty, so the map has
    // 13 such columns.
    row.insert(QStringLiteral("PassItemClassID"), integerValue(folderId));
    row.insert(QStringLiteral("PassItemOrder"), integerValue(order));
    row.insert(QStringLiteral("PassItemName"), FieldCipher::encryptField(name, masterPassword));
    row.insert(QStringLiteral("PassItemGUID"), textValue(guid));
    row.insert(QStringLiteral("PassItemColor"), textValue(color));
    row.insert(QStringLiteral("PassItemIcon"), textValue(icon));
    row.insert(QStringLiteral("PassItemLastUpdate"), timeValue(*lastUpdate));
    row.insert(QStringLiteral("PassItemLoginName"), FieldCipher::encryptField(loginName, masterPassword));
    row.insert(QStringLiteral("PassItemPassword"), FieldCipher::encryptField(password, masterPassword));
    row.insert(QStringLiteral("PassItemURL"), FieldCipher::encryptField(url, masterPassword));
    row.insert(QStringLiteral("PassItemOther1"), FieldCipher::encryptField(other1, masterPassword));
    row.insert(QStringLiteral("PassItemOther2"), FieldCipher::encryptField(other2, masterPassword));
    row.insert(QStringLiteral("PassItemOther3"), FieldCipher::encryptField(other3, masterPassword));
    // An empty time adds no key. With INSERT OR REPLACE an omitted column gets its default, not
    // the replaced row's value. An entry with an id and only imageTime set gives 18 keys: the id,
    // the 13 columns above, one time and the three flags.
    if (imageTime) {
        row.insert(QStringLiteral("PassItemImage"), timeValue(*imageTime));
    }
    if (audioTime) {
        row.insert(QStringLiteral("PassItemAudio"), timeValue(*audioTime));
    }
    if (photoTime) {
        row.insert(QStringLiteral("PassItemPhoto"), timeValue(*photoTime));
    }
    // The flags are written whatever the times hold, so a 0 is stored explicitly.
    row.insert(QStringLiteral("PassItemIsImage"), isImage);
    row.insert(QStringLiteral("PassItemIsAudio"), isAudio);
    row.insert(QStringLiteral("PassItemIsPhoto"), isPhoto);
    return row;
}

} // namespace kavira
