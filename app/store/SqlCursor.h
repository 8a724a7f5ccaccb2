#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariant>

struct sqlite3_stmt;

namespace kavira {

// The current row of a statement being stepped (SqlConnection::scan), read by column index straight
// from SQLite: no SqlRow, no QVariant per value. A listing of thousands of rows reads its columns
// into records this way. Valid only inside the scan's callback; text views point into SQLite's
// buffer and end with the row.
class SqlCursor
{
public:
    explicit SqlCursor(sqlite3_stmt* statement) : m_statement(statement) {}

    // The stored type of the value (SQLite's storage classes).
    enum class Kind
    {
        Null,
        Integer,
        Real,
        Text,
        Blob,
    };
    Kind kind(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    // The value as SQLite's text (its UTF-8 bytes), whatever the stored type; empty for NULL.
    QByteArrayView textBytes(int column) const;
    QString text(int column) const;
    // The value as SqlConnection::query gives it (qint64, double, QString, QByteArray, or null).
    QVariant value(int column) const;

private:
    sqlite3_stmt* m_statement;
};

} // namespace kavira
