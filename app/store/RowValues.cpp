/*
 * Converts between the values of an SQL row and the optional fields of records. Readers look the
 * column up first, so a column the query left out is told apart from one holding NULL, and each
 * reader settles NULL in its own way: nothing, zero or an error. Writers go the other way and turn
 * an unset value into an invalid QVariant, which SqlConnection binds as NULL.
 */
#include "store/RowValues.h"

#include "protect/FieldCipher.h"
#include "store/StoreError.h"
#include "store/VaultTime.h"

namespace kavira::rowvalues {

std::optional<qint64> optionalInteger(const SqlRow& row, const QString& column)
{
    const QVariant* found = row.find(column);
    if (!found) {
        return std::nullopt;
    }
    return optionalInteger(*found, column);
}

std::optional<qint64> optionalInteger(const QVariant& value, const QString& column)
{
    if (!value.isValid()) {
        return std::nullopt;
    }
    if (value.typeId() == QMetaType::LongLong) {
        return value.toLongLong();
    }
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (!ok) {
        // A real stored in an integer column (1.0) still counts.
        const double real = value.toDouble(&ok);
        if (!ok) {
            throw StoreError("column " + column.toStdString() + " does not hold a number");
        }
        // Text such as "2.7" fails as an integer but parses as a double; the cast then drops the
        // fraction and gives 2.
        return static_cast<qint64>(real);
    }
    return number;
}

std::optional<QString> optionalText(const SqlRow& row, const QString& column)
{
    const QVariant* found = row.find(column);
    if (!found || !found->isValid()) {
        return std::nullopt;
    }
    return found->toString();
}

int flag(const SqlRow& row, const QString& column)
{
    return static_cast<int>(optionalInteger(row, column).value_or(0));
}

// An invalid value would fail here as not being a time, so both callers deal with NULL before
// calling.
static QDateTime timeOf(const QVariant& value, const QString& column)
{
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    if (!ok) {
        throw StoreError("column " + column.toStdString() + " does not hold a time");
    }
    return secondsToTime(seconds);
}

std::optional<QDateTime> optionalTime(const SqlRow& row, const QString& column)
{
    const QVariant* found = row.find(column);
    if (!found || !found->isValid()) {
        return std::nullopt;
    }
    return timeOf(*found, column);
}

std::optional<QDateTime> requiredTime(const SqlRow& row, const QString& column)
{
    const QVariant* found = row.find(column);
    if (!found) {
        return std::nullopt;
    }
    if (!found->isValid()) {
        throw StoreError("column " + column.toStdString() + " is NULL; the row cannot be read");
    }
    return timeOf(*found, column);
}

std::optional<QString> decrypted(const SqlRow& row, const QString& column, const QString& masterPassword)
{
    const QVariant* found = row.find(column);
    if (!found) {
        return std::nullopt;
    }
    // NULL is handed on as nullopt, so the cipher code settles what it reads as; an absent column
    // has already returned.
    return FieldCipher::decryptField(
        !found->isValid() ? std::nullopt : std::optional<QString>(found->toString()), masterPassword);
}

QVariant integerValue(const std::optional<qint64>& value)
{
    return value ? QVariant(*value) : QVariant();
}

QVariant textValue(const std::optional<QString>& value)
{
    return value ? QVariant(*value) : QVariant();
}

QVariant timeValue(const QDateTime& time)
{
    return QVariant(timeToSeconds(time));
}

std::optional<QString> iconFor(const std::optional<QString>& name)
{
    if (!name || name->isEmpty()) {
        return std::nullopt;
    }
    // A high surrogate followed by another unit is taken as a pair, so an emoji at the start stays
    // whole; a name of one unit is never cut beyond its end.
    const qsizetype length = (name->size() > 1 && name->at(0).isHighSurrogate()) ? 2 : 1;
    return name->left(length).toUpper();
}

} // namespace kavira::rowvalues
