#pragma once

// Reads a CSV file with Python's csv module, a reader this project does not write, so that what the
// export writes is checked by someone else's idea of CSV.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavira::test {

// Every row of the file, each as its fields: the file read as strict UTF-8 without newline
// translation. Nothing, with the reason in *error, when python3 is missing or cannot read the file.
std::optional<QList<QStringList>> readCsvWithPython(const QString& path, QString* error = nullptr);

} // namespace kavira::test
