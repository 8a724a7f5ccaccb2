#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavira {

// The CSV form of the export: fields separated by ",", rows by CR LF with none after the last row,
// UTF-8 without a byte-order mark. A field is quoted only when it holds a comma, a double quote, a
// CR or an LF, and a quote inside it is doubled; an absent value is the four letters null.
class CsvFormat
{
public:
    static QString field(const std::optional<QString>& value);
    static QString row(const QList<std::optional<QString>>& values);
    // The rows joined into the file's bytes.
    static QByteArray document(const QStringList& rows);
};

} // namespace kavira
