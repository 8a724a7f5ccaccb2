/*
 * Turns a record's column map into one parameterised statement; columns, marks and values are
 * gathered in a single pass over the map, so the n-th value meets the n-th column.
 */
#include "store/RowSql.h"

#include <QStringList>

namespace kavira {

RowSql RowSql::insertOrReplace(const QString& table, const QVariantMap& row)
{
    QStringList columns;
    QStringList marks;
    RowSql statement;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        columns.append(it.key());
        marks.append(QStringLiteral("?"));
        statement.params.append(it.value());
    }
    statement.sql = QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                        .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    return statement;
}

} // namespace kavira
