#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace kavira {

// One result row: values by column name, like a QVariantMap, but the column names of a result
// are held once and shared by all of its rows, so a listing of thousands of rows does not
// build thousands of maps. A NULL value reads as a null QVariant; contains() tells a NULL
// column from one the query did not select.
class SqlRow
{
public:
    // Column names in result order. Looked up by a linear scan: a result has a handful of columns,
    // and comparing lengths first is cheaper than hashing every name on every lookup.
    using Columns = QStringList;

    SqlRow() = default;
    SqlRow(std::shared_ptr<const Columns> columns, QVariantList values);
    // A row from a map (tests, conversions of records that did not come from a query).
    static SqlRow fromMap(const QVariantMap& map);

    bool contains(const QString& column) const { return find(column) != nullptr; }
    // The column's value; a null QVariant for NULL and for a column that is not there.
    QVariant value(const QString& column) const;
    // The column's value in place, or nullptr when the row has no such column.
    const QVariant* find(const QString& column) const;
    bool isNull(const QString& column) const { return value(column).isNull(); }
    qsizetype columnCount() const { return m_values.size(); }
    QVariantMap toMap() const;

private:
    std::shared_ptr<const Columns> m_columns;
    QVariantList m_values;
};

} // namespace kavira
