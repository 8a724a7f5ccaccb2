#pragma once

#include "store/SqlRow.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace kavira {

// One PassItem row (an entry). Every field may be empty except the three attachment flags.
struct VaultItem
{
    std::optional<qint64> id;
    std::optional<qint64> folderId; // PassItemClassID: 0 = no folder
    std::optional<qint64> order;
    std::optional<int> status; // RecordStatus; read only, never written by toRow
    std::optional<QString> name;
    std::optional<QString> guid;
    std::optional<QString> color;
    std::optional<QString> icon;
    std::optional<QDateTime> lastUpdate; // always set on entries read from the table
    std::optional<QString> loginName;
    std::optional<QString> password;
    std::optional<QString> url;
    std::optional<QString> other1;
    std::optional<QString> other2;
    std::optional<QString> other3;
    std::optional<QDateTime> imageTime;
    std::optional<QDateTime> audioTime;
    std::optional<QDateTime> photoTime;
    int isImage = 0;
    int isAudio = 0;
    int isPhoto = 0;
    // Columns of the seven texts that did not decrypt when the row was read: their value is
    // UnreadableFields::marker(), and updateItem leaves their stored ciphertext as it is. An editor
    // that lets the user type a new text removes the column from here.
    QStringList unreadableColumns;

    // The seven texts are decrypted; one that does not decrypt with masterPassword reads as the
    // marker and is named in unreadableColumns (logged once per entry). Throws StoreError for a
    // NULL PassItemLastUpdate.
    static VaultItem fromRow(const SqlRow& row, const QString& masterPassword);
    // Column -> value for INSERT OR REPLACE: PassItemID and the attachment times only when set,
    // never Status. Throws StoreError when lastUpdate is empty.
    QVariantMap toRow(const QString& masterPassword) const;

    bool operator==(const VaultItem&) const = default;
};

} // namespace kavira
