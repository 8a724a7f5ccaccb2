/*
 * Builds the CSV text from the inside out: row passes each value through field and joins the
 * results, and document joins finished rows and encodes them. Nothing is kept between calls.
 */
#include "export/CsvFormat.h"

namespace kavira {

QString CsvFormat::field(const std::optional<QString>& value)
{
    if (!value) {
        return QStringLiteral("null");
    }
    const QString& text = *value;
    const bool needsQuotes = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                             text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    if (!needsQuotes) {
        return text;
    }
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too: a"b,c becomes "a""b,c".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CsvFormat::row(const QList<std::optional<QString>>& values)
{
    QStringList fields;
    fields.reserve(values.size());
    for (const std::optional<QString>& value : values) {
        fields.append(field(value));
    }
    return fields.join(QLatin1Char(','));
}

QByteArray CsvFormat::document(const QStringList& rows)
{
    return rows.join(QStringLiteral("\r\n")).toUtf8();
}

} // namespace kavira
