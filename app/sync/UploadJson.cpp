/*
 * Builds the JSON texts for uploading folder and entry rows. Two tables pair each JSON key with
 * the row column that supplies it, and one template walks the rows and the table, passing each
 * value to appendValue, which picks the JSON form from the variant's type and leaves text to
 * appendString. The pieces go straight into one growing string and no state is kept between calls.
 */
#include "sync/UploadJson.h"

#include "shell/DecimalText.h"

#include <cmath>
#include <utility>

namespace kavira {

namespace {

using KeyColumn = std::pair<const char*, const char*>;

// First the JSON key, then the column looked up in the row; the table's order is the order of keys
// in the output.
const KeyColumn kFolderKeys[] = {
    {"GUID", "PassClassGUID"},   {"name", "PassClassName"}, {"order", "PassClassOrder"},
    {"color", "PassClassColor"}, {"icon", "PassClassIcon"}, {"lastUpdate", "PassClassLastUpdate"},
    {"status", "Status"},
};

// classGUID is no PassItem column: SyncStore::itemRows adds it, NULL for an entry in no known
// folder, which then goes out as null.
const KeyColumn kItemKeys[] = {
    {"classGUID", "classGUID"},
    {"GUID", "PassItemGUID"},
    {"name", "PassItemName"},
    {"order", "PassItemOrder"},
    {"color", "PassItemColor"},
    {"icon", "PassItemIcon"},
    {"loginName", "PassItemLoginName"},
    {"password", "PassItemPassword"},
    {"url", "PassItemURL"},
    {"other1", "PassItemOther1"},
    {"other2", "PassItemOther2"},
    {"other3", "PassItemOther3"},
    {"image", "PassItemImage"},
    {"audio", "PassItemAudio"},
    {"photo", "PassItemPhoto"},
    {"isImage", "PassItemIsImage"},
    {"isAudio", "PassItemIsAudio"},
    {"isPhoto", "PassItemIsPhoto"},
    {"lastUpdate", "PassItemLastUpdate"},
    {"status", "Status"},
};

// N is deduced from the table, so a pair added there is written without a change here. listKey is
// written unescaped and must need no escaping. No rows give an empty array, as in {"items":[]}.
template <size_t N>
QString document(const char* listKey, const KeyColumn (&keys)[N], const QList<SqlRow>& rows)
{
    QString out;
    // Only a size estimate to save reallocations: 10 folders with 7 keys reserve 32 + 10 * 7 * 40
    // = 2832 characters, and longer text still fits.
    out.reserve(32 + rows.size() * static_cast<qsizetype>(N) * 40);
    out += QLatin1String("{\"") + QLatin1String(listKey) + QLatin1String("\":[");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (r > 0) {
            out += QLatin1Char(',');
        }
        out += QLatin1Char('{');
        for (size_t k = 0; k < N; ++k) {
            if (k > 0) {
                out += QLatin1Char(',');
            }
            UploadJson::appendString(out, QString::fromLatin1(keys[k].first));
            out += QLatin1Char(':');
            const QString column = QLatin1String(keys[k].second);
            QVariant value = rows.at(r).value(column);
            // The service needs a number here; a row without a time counts as never changed.
            if (value.isNull() && column.endsWith(QLatin1String("LastUpdate"))) {
                value = 0;
            }
            UploadJson::appendValue(out, value);
        }
        out += QLatin1Char('}');
    }
    out += QLatin1String("]}");
    return out;
}

} // namespace

QString UploadJson::folders(const QList<SqlRow>& rows)
{
    return document("classes", kFolderKeys, rows);
}

QString UploadJson::items(const QList<SqlRow>& rows)
{
    return document("items", kItemKeys, rows);
}

void UploadJson::appendValue(QString& out, const QVariant& value)
{
    // Tested before the type, because a null variant can still carry one and would come out as 0
    // or an empty string.
    if (value.isNull()) {
        out += QLatin1String("null");
        return;
    }
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::Bool:
        // A Bool becomes 1 or 0 here, not true or false.
        out += QString::number(value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // JSON has no form for NaN or infinity.
        out += std::isfinite(number) ? shortestDecimal(number) : QStringLiteral("null");
        return;
    }
    case QMetaType::QByteArray:
        appendString(out, QString::fromUtf8(value.toByteArray()));
        return;
    default:
        appendString(out, value.toString());
        return;
    }
}

void UploadJson::appendString(QString& out, QStringView text)
{
    static const char kHex[] = "0123456789abcdef";
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        default:
            if (u < 0x20) {
                out += QLatin1String("\\u00");
                out += QLatin1Char(kHex[u >> 4]);
                out += QLatin1Char(kHex[u & 0xF]);
            } else {
                // Characters beyond ASCII stay as they are; surrogate pairs pass through as two
                // units in order.
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
}

} // namespace kavira
