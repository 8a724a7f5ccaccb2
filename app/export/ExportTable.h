#pragma once

#include "store/Folder.h"
#include "store/VaultItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace kavira {

// The rows of the export: a header of 13 localised column names, then one row per entry, grouped by
// folder in list order (trash, no folder, then the real folders). A trashed entry stays in its own
// folder's group, marked in the last column; an entry whose folder is not listed is left out.
class ExportTable
{
public:
    static constexpr int kColumnCount = 13;
    static const std::array<const char*, kColumnCount>& headerKeys();

    // The localised texts the rows need, looked up on the UI thread before the work moves elsewhere.
    struct Texts
    {
        QList<QString> headers;
        QString trash;
    };
    static Texts currentTexts();

    // The header row and the entries' rows in CSV form. Throws ExportError when a folder name or an
    // entry text that would be written did not decrypt: its marker must never stand in a backup in
    // place of the real value.
    static QStringList rows(const QList<Folder>& folders, const QList<VaultItem>& items, const Texts& texts);
};

} // namespace kavira
