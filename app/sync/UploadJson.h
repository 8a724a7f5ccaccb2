#pragma once

#include "store/SqlRow.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace kavira {

// The "classes" and "items" values of the record uploads: compact JSON (no spaces) of one object
// with a single key whose value is the array of records, keys in the fixed order of the protocol.
// Values keep their stored type: texts as strings, integers as integers, reals in the shortest
// decimal form that reads back as the same number (always with a decimal point), NULL as null.
class UploadJson
{
public:
    // {"classes":[{"GUID","name","order","color","icon","lastUpdate","status"}, ...]} from PassClass
    // rows.
    static QString folders(const QList<SqlRow>& rows);
    // {"items":[{"classGUID","GUID","name",...,"lastUpdate","status"}, ...]} from PassItem rows that
    // also carry the folder's GUID in the column "classGUID".
    static QString items(const QList<SqlRow>& rows);

    // One value as JSON text, appended to out.
    static void appendValue(QString& out, const QVariant& value);
    // A JSON string: quotes, backslashes and control characters escaped, everything else as is.
    static void appendString(QString& out, QStringView text);
};

} // namespace kavira
