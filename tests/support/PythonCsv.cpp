/*
 * Has a python3 child process parse a CSV file and print its rows as one JSON array, which is then
 * turned into lists of strings for the caller.
 */
#include "support/PythonCsv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

namespace kavira::test {

std::optional<QList<QStringList>> readCsvWithPython(const QString& path, QString* error)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        if (error) {
            *error = QStringLiteral("python3 is not installed");
        }
        return std::nullopt;
    }
    // With newline='' the csv module itself sees the line breaks inside quoted fields. Bytes that
    // are not UTF-8 raise an exception, so python exits with a non-zero status and its traceback
    // ends up in *error.
    static const QString script =
        QStringLiteral("import csv, json, sys\n"
                       "with open(sys.argv[1], encoding='utf-8', errors='strict', newline='') as f:\n"
                       "    json.dump(list(csv.reader(f)), sys.stdout)\n");
    QProcess reader;
    reader.start(python, {QStringLiteral("-c"), script, path});
    // The wait also gives false when python could not be started, not only after 60 seconds.
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit ||
        reader.exitCode() != 0) {
        if (error) {
            *error = QStringLiteral("python could not read %1: %2")
                         .arg(path, QString::fromUtf8(reader.readAllStandardError()));
        }
        return std::nullopt;
    }
    QList<QStringList> rows;
    const QJsonArray array = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    for (const QJsonValue& row : array) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray()) {
            fields.append(field.toString());
        }
        rows.append(fields);
    }
    return rows;
}

} // namespace kavira::test
