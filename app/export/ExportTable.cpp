/*
 * Turns the folder and entry lists into CSV rows. currentTexts looks up the translations, and rows
 * takes them as an argument, so it does no lookup itself and can run on another thread. Entries
 * are first gathered by folder id and then written folder by folder, so the folder list sets the
 * order of the groups and the entry list the order inside each.
 */
#include "export/ExportTable.h"

#include "export/CsvFormat.h"
#include "export/ExportError.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "store/RecordStatus.h"

#include <QHash>

namespace kavira {

namespace {

// Which of an entry's texts did not decrypt, in words.
QString unreadableNames(const QStringList& columns)
{
    QStringList names;
    for (QString column : columns) {
        // remove() changes the string in place, which is why the loop takes a copy. PassItemName
        // becomes Name and is told as "title"; PassItemPassword would become "password".
        column.remove(QStringLiteral("PassItem"));
        names.append(column == QStringLiteral("Name") ? QStringLiteral("title") : column.toLower());
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

const std::array<const char*, ExportTable::kColumnCount>& ExportTable::headerKeys()
{
    // This is the column order, and rows() lists its values in the same one, so a change here
    // needs the same change there. Too few keys would still compile and leave null pointers at the
    // end.
    static const std::array<const char*, kColumnCount> keys{
        LocaleKey::FolderIcon, LocaleKey::FolderColor, LocaleKey::FolderName, LocaleKey::Icon,
        LocaleKey::Color,      LocaleKey::Title,       LocaleKey::LoginName,  LocaleKey::Password,
        LocaleKey::Url,        LocaleKey::Other1,      LocaleKey::Other2,     LocaleKey::Other3,
        LocaleKey::Status};
    return keys;
}

ExportTable::Texts ExportTable::currentTexts()
{
    Texts texts;
    for (const char* key : headerKeys()) {
        texts.headers.append(translate(QString::fromLatin1(key)));
    }
    texts.trash = translate(QString::fromLatin1(LocaleKey::Trash));
    return texts;
}

QStringList ExportTable::rows(const QList<Folder>& folders, const QList<VaultItem>& items, const Texts& texts)
{
    QStringList rows;
    QList<std::optional<QString>> header;
    for (const QString& text : texts.headers) {
        header.append(text);
    }
    rows.append(CsvFormat::row(header));

    // Entries by folder id, each group in the listing's order. Trashed entries keep their folder id,
    // so the trash pseudo-folder's group stays empty; an entry without a folder id matches no folder.
    QHash<qint64, QList<const VaultItem*>> byFolder;
    // The groups hold pointers into items, which stays unchanged until this method returns.
    for (const VaultItem& item : items) {
        if (item.folderId) {
            byFolder[*item.folderId].append(&item);
        }
    }
    for (const Folder& folder : folders) {
        // A folder without an id gets the end iterator, the same as one without entries, so the
        // code after the check may read folder.id freely.
        const auto group = folder.id ? byFolder.constFind(*folder.id) : byFolder.cend();
        if (group == byFolder.cend()) {
            continue;
        }
        // Checked only for a folder that has entries: the unreadable name of an empty folder is
        // never written and does not stop the export.
        if (folder.nameUnreadable) {
            throw ExportError(QStringLiteral("the name of folder %1 does not decrypt with this vault's key")
                                  .arg(*folder.id)
                                  .toStdString());
        }
        for (const VaultItem* item : *group) {
            // The first unreadable entry ends the whole export, and the rows gathered so far are
            // dropped with the exception.
            if (!item->unreadableColumns.isEmpty()) {
                throw ExportError(
                    QStringLiteral("these texts of entry %1 do not decrypt with this vault's key: %2")
                        .arg(item->id.value_or(0))
                        .arg(unreadableNames(item->unreadableColumns))
                        .toStdString());
            }
            const bool trashed = item->status == static_cast<int>(RecordStatus::Trashed);
            // For an entry that is not trashed the last value is an empty string, not an absent
            // one, so the column comes out empty and not as null.
            rows.append(CsvFormat::row({folder.icon, folder.color, folder.name, item->icon, item->color,
                                        item->name, item->loginName, item->password, item->url, item->other1,
                                        item->other2, item->other3, trashed ? texts.trash : QString()}));
        }
    }
    return rows;
}

} // namespace kavira
