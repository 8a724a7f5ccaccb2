#pragma once

#include "store/SqlRow.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace kavira {

// One PassClass row, or one of the two pseudo-folders (trash, no folder) that no row stands
// behind. Every field may be empty.
struct Folder
{
    std::optional<qint64> id;
    std::optional<qint64> order;
    std::optional<QString> name; // plain text; encrypted in the row
    std::optional<QString> guid;
    std::optional<QString> color; // RRGGBB
    std::optional<QString> icon;
    std::optional<QDateTime> lastUpdate; // always set on folders read from the table
    std::optional<qint64> itemCount;     // only from the listing query
    // The stored name did not decrypt when the row was read: name is UnreadableFields::marker(),
    // and editFolder keeps the stored ciphertext unless the user typed another name.
    bool nameUnreadable = false;

    // Throws StoreError for a NULL PassClassLastUpdate. A name that does not decrypt with
    // masterPassword reads as the marker (nameUnreadable, logged once per folder).
    static Folder fromRow(const SqlRow& row, const QString& masterPassword);
    // Column -> value for INSERT OR REPLACE; PassClassID only when id is set; never Status or the
    // item count. Throws StoreError when lastUpdate is empty.
    QVariantMap toRow(const QString& masterPassword) const;

    bool operator==(const Folder&) const = default;
};

} // namespace kavira
