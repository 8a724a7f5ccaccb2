#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace kavira {

// "INSERT OR REPLACE INTO table (c1, c2) VALUES (?, ?)" for a record's row, with the values in
// column order. The column names come from the record conversions, never from outside input.
struct RowSql
{
    QString sql;
    QVariantList params;

    static RowSql insertOrReplace(const QString& table, const QVariantMap& row);
};

} // namespace kavira
