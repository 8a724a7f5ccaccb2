/*
 * Pairs a column list with one row's values by position, so value i belongs to name i. value()
 * relies on find() for its lookup. Loops stop at the shorter of the two lists, and a default-built
 * row, which has no column list, acts as one without columns.
 */
#include "store/SqlRow.h"

#include <algorithm>

namespace kavira {

SqlRow::SqlRow(std::shared_ptr<const Columns> columns, QVariantList values)
    : m_columns(std::move(columns)), m_values(std::move(values))
{}

SqlRow SqlRow::fromMap(const QVariantMap& map)
{
    auto columns = std::make_shared<Columns>();
    QVariantList values;
    values.reserve(map.size());
    // A QVariantMap iterates in key order, so the columns come out sorted by name.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        columns->append(it.key());
        values.append(it.value());
    }
    return SqlRow(std::move(columns), std::move(values));
}

const QVariant* SqlRow::find(const QString& column) const
{
    if (!m_columns) {
        return nullptr;
    }
    // From the end: a later column of the same name (a join's "*") wins, as in a map built
    // column by column.
    for (qsizetype i = std::min(m_columns->size(), m_values.size()) - 1; i >= 0; --i) {
        const QString& name = m_columns->at(i);
        if (name.size() == column.size() && name == column) {
            // Points into this row's own list, so it must not be used after the row is gone.
            return &m_values.at(i);
        }
    }
    return nullptr;
}

QVariant SqlRow::value(const QString& column) const
{
    const QVariant* found = find(column);
    return found ? *found : QVariant();
}

QVariantMap SqlRow::toMap() const
{
    QVariantMap map;
    if (!m_columns) {
        return map;
    }
    for (qsizetype i = 0; i < std::min(m_columns->size(), m_values.size()); ++i) {
        // Inserting replaces an earlier value of the same name: for columns id, name, id the third
        // value stays, as in find().
        map.insert(m_columns->at(i), m_values.at(i));
    }
    return map;
}

} // namespace kavira
