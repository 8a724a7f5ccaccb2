// Texts that do not decrypt with the vault's key (damaged, or encrypted elsewhere with another
// key): the record is read with a marker in their place instead of failing the whole listing, and
// can still be trashed, restored, deleted and edited without losing the stored ciphertext.
#include "VaultFixture.h"
#include "shell/AppLog.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"
#include "store/RecordStatus.h"
#include "store/UnreadableFields.h"

#include <QDate>
#include <QFile>

using namespace kavira;
using namespace kavira::test;

namespace {

const QString kForeignKey = QStringLiteral("another vault's master password");

QString todaysLog()
{
    AppLog::instance().waitForPending();
    QFile file(AppLog::defaultDirectory() + QLatin1Char('/') + AppLog::fileNameFor(QDate::currentDate()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class UnreadableFieldsTest : public VaultFixture
{
protected:
    // Stores text encrypted with another key in column of the entry.
    void foreignText(qint64 id, const char* column, const QString& text)
    {
        raw().exec(QStringLiteral("UPDATE PassItem SET %1 = '%2' WHERE PassItemID = %3")
                       .arg(QLatin1String(column), FieldCipher::encryptText(text, kForeignKey))
                       .arg(id));
    }
};

TEST_F(UnreadableFieldsTest, AnEntryThatDoesNotDecryptIsListedWithMarkersAndTheRestNormally)
{
    const qint64 folder = addFolderRow(QStringLiteral("F"), 3);
    addItemRow(QStringLiteral("before"), folder, 1);
    const qint64 bad = addItemRow(QStringLiteral("bad"), folder, 2);
    addItemRow(QStringLiteral("after"), folder, 3);
    foreignText(bad, "PassItemPassword", QStringLiteral("the real secret"));
    // Not Base64 at all, as a damaged record from the server may be.
    raw().exec(
        QStringLiteral("UPDATE PassItem SET PassItemURL = 'not base64 %%%' WHERE PassItemID = %1").arg(bad));

    for (const QList<VaultItem>& listed :
         {run(ItemRepository::listItems(folder)), run(ItemRepository::listAllItems())}) {
        ASSERT_EQ(listed.size(), 3);
        EXPECT_EQ(listed[0].name, QStringLiteral("before"));
        EXPECT_EQ(listed[2].name, QStringLiteral("after"));
        EXPECT_EQ(listed[2].password, QStringLiteral("after password"));
        EXPECT_TRUE(listed[0].unreadableColumns.isEmpty());
        const VaultItem& item = listed[1];
        EXPECT_EQ(item.name, QStringLiteral("bad"));
        EXPECT_EQ(item.password, UnreadableFields::marker());
        EXPECT_EQ(item.url, UnreadableFields::marker());
        EXPECT_EQ(item.unreadableColumns, (QStringList{"PassItemPassword", "PassItemURL"}));
    }
    const std::optional<VaultItem> single = run(ItemRepository::getItem(bad));
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->password, UnreadableFields::marker());

    // One log line for the entry however often it is read; column names only, never a text.
    const QString guid = itemColumn(bad, QStringLiteral("PassItemGUID")).toString();
    const QString log = todaysLog();
    EXPECT_EQ(log.count(guid), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("PassItemPassword, PassItemURL")));
    EXPECT_FALSE(log.contains(QStringLiteral("secret")));
}

TEST_F(UnreadableFieldsTest, SuchAnEntryCanBeTrashedRestoredEditedAndDeleted)
{
    const qint64 folder = addFolderRow(QStringLiteral("F"), 3);
    const qint64 id = addItemRow(QStringLiteral("bad"), folder, 1);
    foreignText(id, "PassItemPassword", QStringLiteral("the real secret"));
    const QString storedPassword = itemColumn(id, QStringLiteral("PassItemPassword")).toString();

    run(ItemRepository::trashItem(id));
    ASSERT_EQ(run(ItemRepository::listItems(TrashFolderId)).size(), 1);
    run(ItemRepository::restoreItem(id));
    ASSERT_EQ(run(ItemRepository::listItems(folder)).size(), 1);

    // An edit that leaves the marker in place keeps the stored ciphertext (another key may still
    // open it); the texts the user changed are written.
    VaultItem item = *run(ItemRepository::getItem(id));
    item.loginName = QStringLiteral("new login");
    run(ItemRepository::editItem(item, std::nullopt, std::nullopt));
    EXPECT_EQ(itemColumn(id, QStringLiteral("PassItemPassword")).toString(), storedPassword);
    EXPECT_EQ(FieldCipher::decryptText(storedPassword, kForeignKey), QStringLiteral("the real secret"));
    item = *run(ItemRepository::getItem(id));
    EXPECT_EQ(item.loginName, QStringLiteral("new login"));
    EXPECT_EQ(item.password, UnreadableFields::marker());

    // A password typed anew replaces it.
    item.password = QStringLiteral("typed anew");
    run(ItemRepository::editItem(item, std::nullopt, std::nullopt));
    item = *run(ItemRepository::getItem(id));
    EXPECT_EQ(item.password, QStringLiteral("typed anew"));
    EXPECT_TRUE(item.unreadableColumns.isEmpty());

    foreignText(id, "PassItemName", QStringLiteral("x"));
    run(ItemRepository::trashItem(id));
    run(ItemRepository::deleteItem(id, *run(ItemRepository::getItem(id))->guid));
    EXPECT_EQ(itemColumn(id, QStringLiteral("Status")).toInt(), 3);
}

TEST_F(UnreadableFieldsTest, AFolderWhoseNameDoesNotDecryptIsListedAndKeepsItsStoredName)
{
    const qint64 good = addFolderRow(QStringLiteral("Good"), 3);
    const qint64 bad = addFolderRow(QStringLiteral("Bad"), 4);
    const QString foreign = FieldCipher::encryptText(QStringLiteral("Bad"), kForeignKey);
    raw().exec(QStringLiteral("UPDATE PassClass SET PassClassName = '%1' WHERE PassClassID = %2")
                   .arg(foreign)
                   .arg(bad));

    const QList<Folder> folders = run(FolderRepository::listFolders());
    ASSERT_EQ(folders.size(), 4); // trash, no folder, and both
    EXPECT_EQ(folders[2].id, good);
    EXPECT_EQ(folders[2].name, QStringLiteral("Good"));
    EXPECT_EQ(folders[3].name, UnreadableFields::marker());
    EXPECT_TRUE(folders[3].nameUnreadable);

    // A colour change keeps the stored name; a name typed anew replaces it.
    Folder folder = folders[3];
    folder.color = QStringLiteral("123456");
    run(FolderRepository::editFolder(folder));
    EXPECT_EQ(folderColumn(bad, QStringLiteral("PassClassName")).toString(), foreign);
    EXPECT_EQ(folderColumn(bad, QStringLiteral("PassClassColor")).toString(), QStringLiteral("123456"));
    folder.name = QStringLiteral("Renamed");
    run(FolderRepository::editFolder(folder));
    EXPECT_EQ(run(FolderRepository::getFolder(bad))->name, QStringLiteral("Renamed"));
}
