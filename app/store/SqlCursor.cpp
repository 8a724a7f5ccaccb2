/*
 * Reads columns of a statement's current row through SQLite's column calls, on a statement pointer
 * the cursor borrows and never steps or finalizes. value() picks the reader by kind(), and text()
 * builds on textBytes(). Both return copies, so their results outlive the row.
 */
#include "store/SqlCursor.h"

#include <QByteArray>

#include <sqlite3.h>

namespace kavira {

SqlCursor::Kind SqlCursor::kind(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return Kind::Integer;
    case SQLITE_FLOAT:
        return Kind::Real;
    case SQLITE_TEXT:
        return Kind::Text;
    case SQLITE_BLOB:
        return Kind::Blob;
    default:
        return Kind::Null;
    }
}

qint64 SqlCursor::integer(int column) const
{
    return static_cast<qint64>(sqlite3_column_int64(m_statement, column));
}

double SqlCursor::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QByteArrayView SqlCursor::textBytes(int column) const
{
    // The text first, then its length: asking for the text may convert the value.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // SQL NULL gives a null pointer and so an empty view; a stored integer 42 is converted and
    // reads as the two bytes "42".
    return text ? QByteArrayView(text, sqlite3_column_bytes(m_statement, column)) : QByteArrayView();
}

QString SqlCursor::text(int column) const
{
    const QByteArrayView bytes = textBytes(column);
    return QString::fromUtf8(bytes.data(), bytes.size());
}

QVariant SqlCursor::value(int column) const
{
    // The kind is asked before any reader runs, because SQLite leaves the column type undefined
    // after a conversion.
    switch (kind(column)) {
    case Kind::Integer:
        return QVariant(integer(column));
    case Kind::Real:
        return QVariant(real(column));
    case Kind::Text:
        return QVariant(text(column));
    case Kind::Blob: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
        // A zero-length blob comes as a null pointer with size 0 and still gives a valid QVariant
        // holding an empty QByteArray.
        return QVariant(QByteArray(data, sqlite3_column_bytes(m_statement, column)));
    }
    default:
        return QVariant();
    }
}

} // namespace kavira
