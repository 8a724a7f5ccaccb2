#include "store/SqlRow.h"

namespace kavira {

SqlRow::SqlRow(std::shared_ptr<const Columns> columns, QVariantList values)
    : m_columns(std::move(columns)), m_values(std::move(values))
{}

SqlRow SqlRow::fromMap(const QVariantMap& map)
{
    auto columns = std::make_shared<Columns>();
    QVariantList values;
    values.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        columns->insert(it.key(), values.size());
        values.append(it.value());
    }
    return SqlRow(std::move(columns), std::move(values));
}

bool SqlRow::contains(const QString& column) const
{
    return m_columns && m_columns->contains(column);
}

QVariant SqlRow::value(const QString& column) const
{
    if (!m_columns) {
        return {};
    }
    const auto it = m_columns->constFind(column);
    if (it == m_columns->cend() || *it >= m_values.size()) {
        return {};
    }
    return m_values.at(*it);
}

QVariantMap SqlRow::toMap() const
{
    QVariantMap map;
    if (!m_columns) {
        return map;
    }
    for (auto it = m_columns->cbegin(); it != m_columns->cend(); ++it) {
        map.insert(it.key(), m_values.value(*it));
    }
    return map;
}

} // namespace kavira
