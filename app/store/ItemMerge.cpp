#include "store/ItemMerge.h"

namespace kavira {

namespace {

// One merged field: the column name it is stored in and the member it lives in.
template <typename T> struct Field
{
    const char* column;
    std::optional<T> VaultItem::*member;
};

// An empty text and no text are the same to the user.
template <typename T> bool same(const std::optional<T>& a, const std::optional<T>& b)
{
    if constexpr (std::is_same_v<T, QString>) {
        return a.value_or(QString()) == b.value_or(QString());
    } else {
        return a == b;
    }
}

template <typename T>
void mergeField(const Field<T>& field, const VaultItem& base, const VaultItem& mine,
                ItemMerge::Result& result)
{
    const auto& before = base.*field.member;
    const auto& wanted = mine.*field.member;
    auto& now = result.item.*field.member;
    if (same(wanted, before)) {
        return; // not changed here: the row's value stays, whoever wrote it
    }
    if (!same(now, before) && !same(now, wanted)) {
        result.overridden.append(QLatin1String(field.column));
    }
    now = wanted;
}

} // namespace

ItemMerge::Result ItemMerge::merge(const VaultItem& base, const VaultItem& mine, const VaultItem& current)
{
    Result result{current, {}, current.lastUpdate != base.lastUpdate};
    const Field<QString> texts[] = {
        {"PassItemName", &VaultItem::name},         {"PassItemLoginName", &VaultItem::loginName},
        {"PassItemPassword", &VaultItem::password}, {"PassItemURL", &VaultItem::url},
        {"PassItemOther1", &VaultItem::other1},     {"PassItemOther2", &VaultItem::other2},
        {"PassItemOther3", &VaultItem::other3},     {"PassItemColor", &VaultItem::color},
        {"PassItemIcon", &VaultItem::icon},
    };
    for (const Field<QString>& field : texts) {
        mergeField(field, base, mine, result);
        // A text the user typed anew is no longer the unreadable marker of the row.
        if (!same(mine.*field.member, base.*field.member)) {
            result.item.unreadableColumns.removeAll(QLatin1String(field.column));
        }
    }
    const bool moved = !same(mine.folderId, base.folderId);
    mergeField(Field<qint64>{"PassItemClassID", &VaultItem::folderId}, base, mine, result);
    // Only a move of the user's carries an order (the end of the new folder); otherwise the row keeps
    // its place, wherever a synchronisation put it.
    result.item.order = moved ? mine.order : std::nullopt;
    return result;
}

} // namespace kavira
