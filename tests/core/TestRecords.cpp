/*
 * Checks how records in memory turn into database rows and back, along with the colour and time
 * conversions they depend on. The round trips call toRow, add the columns that toRow left out,
 * wrap the map with SqlRow::fromMap and compare what fromRow returns with an expected copy.
 * Encrypted columns are compared with a separate FieldCipher::encryptText call, which works only
 * while equal text and password give equal ciphertext. Times are stored as seconds in a double and
 * held as QDateTime.
 */
#include "protect/CipherError.h"
#include "protect/FieldCipher.h"
#include "store/ColorText.h"
#include "store/Folder.h"
#include "store/SettingRow.h"
#include "store/StoreError.h"
#include "store/UnreadableFields.h"
#include "store/VaultItem.h"
#include "store/VaultTime.h"

#include <gtest/gtest.h>

using namespace kavira;

namespace {
// Used for both writing and reading. Tests that need a mismatch pass a different password to
// fromRow.
const QString kSecret = QStringLiteral("master");
}

// Accepts at most one "#", then exactly six or eight hex digits. Of eight, the first two are
// dropped and FF takes their place, so "801E88E5" and "1E88E5" give the same colour. "+42A5F" and
// "0x42A5F5" have an accepted length, so counting characters is not enough: a lenient number
// parser would let the sign or prefix through.
TEST(ColorText, ParsesSixOrEightDigitsAlwaysOpaqueElseTransparent)
{
    const struct
    {
        const char* text;
        // 0 means the text was not a colour. It cannot be confused with black, which parses to
        // 0xFF000000 because the alpha is FF for every accepted text.
        quint32 argb;
    } cases[] = {
        {"42A5F5", 0xFF42A5F5u},
        {"#42a5f5", 0xFF42A5F5u},
        {"001E88E5", 0xFF1E88E5u}, // alpha digits ignored
        {"#801E88E5", 0xFF1E88E5u},
        {"000000", 0xFF000000u},
        {"", 0u},
        {"#", 0u},
        {"42A5F", 0u},
        {"42A5F5F", 0u},
        {"GGGGGG", 0u},
        {"+42A5F", 0u},
        {" 42A5F5", 0u},
        {"##42A5F5", 0u},
        {"0x42A5F5", 0u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColorText::parse(QString::fromLatin1(c.text)), c.argb) << c.text;
    }
}

TEST(ColorText, FormatsRgbAsSixUpperCaseDigits)
{
    EXPECT_EQ(ColorText::toHex(0xFF1E88E5u), QStringLiteral("1E88E5"));
    // The alpha byte is left out and leading zeros are kept, so the result has six digits even
    // when red is 0.
    EXPECT_EQ(ColorText::toHex(0x00000A0Bu), QStringLiteral("000A0B"));
    EXPECT_EQ(ColorText::toHex(ColorText::parse(QStringLiteral("#abcdef"))), QStringLiteral("ABCDEF"));
}

// Fractions of a millisecond are cut off, not rounded: .9999 s stays at 999 ms instead of moving
// to the next second. For negative times the cut goes toward zero, so -0.0009 s (-0.9 ms) becomes
// 0, where rounding down would give -1.
TEST(VaultTime, SecondsToTimeTruncatesTowardZeroMilliseconds)
{
    const struct
    {
        double seconds;
        qint64 millis;
    } cases[] = {
        {1700000000.0, 1700000000000},
        {1700000000.123456, 1700000000123},
        {1700000000.9999, 1700000000999},
        {-1.5, -1500},
        {-0.0009, 0},
        {1700000000, 1700000000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(secondsToTime(c.seconds).toMSecsSinceEpoch(), c.millis) << c.seconds;
    }
    EXPECT_EQ(timeToSeconds(QDateTime::fromMSecsSinceEpoch(1700000000123)), 1700000000.123);
    // NaN corresponds to no point in time, and converting it to an integer is undefined in C++, so
    // it has to be refused before the cast.
    EXPECT_THROW(secondsToTime(std::numeric_limits<double>::quiet_NaN()), StoreError);
}

TEST(VaultTime, NowIsTheSystemClockInSeconds)
{
    // The two clock readings bracket the call. The 1 ms of slack on each side absorbs the
    // readings' whole-millisecond resolution and the rounding from going through seconds in a
    // double.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const double now = nowSeconds();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(now * 1000.0, static_cast<double>(before) - 1.0);
    EXPECT_LE(now * 1000.0, static_cast<double>(after) + 1.0);
}

TEST(FolderRecord, RowRoundTripEncryptsOnlyTheName)
{
    Folder folder;
    folder.order = 4;
    folder.name = QStringLiteral("Bank Ü");
    folder.guid = QStringLiteral("0E0C7D0A-6F7B-4C4B-9F8E-2A1B3C4D5E6F");
    folder.color = QStringLiteral("42A5F5");
    folder.icon = QStringLiteral("B");
    // Uses odd milliseconds on purpose. Near 1.7e9 neighbouring doubles lie about 0.24
    // microseconds apart, so 123 ms must survive the trip through seconds.
    folder.lastUpdate = QDateTime::fromMSecsSinceEpoch(1700000000123);

    const QVariantMap row = folder.toRow(kSecret);
    EXPECT_FALSE(row.contains(QStringLiteral("PassClassID"))); // no id: not written
    EXPECT_FALSE(row.contains(QStringLiteral("Status")));
    EXPECT_FALSE(row.contains(QStringLiteral("itemCount")));
    EXPECT_EQ(row.value(QStringLiteral("PassClassName")).toString(),
              FieldCipher::encryptText(QStringLiteral("Bank Ü"), kSecret));
    EXPECT_EQ(row.value(QStringLiteral("PassClassLastUpdate")).toDouble(), 1700000000.123);
    EXPECT_EQ(row.value(QStringLiteral("PassClassGUID")), *folder.guid);

    // Supplies the id and item count that toRow did not write, so that fromRow is seen to read
    // them as well.
    QVariantMap stored = row;
    stored.insert(QStringLiteral("PassClassID"), 7);
    stored.insert(QStringLiteral("itemCount"), 3);
    Folder expected = folder;
    expected.id = 7;
    expected.itemCount = 3;
    EXPECT_EQ(Folder::fromRow(SqlRow::fromMap(stored), kSecret), expected);
}

TEST(FolderRecord, EmptyNameIsNeverEncryptedOrDecrypted)
{
    Folder folder;
    // toRow throws StoreError for a folder without a time, so one is needed here although only the
    // name is under test.
    folder.lastUpdate = QDateTime::currentDateTime();
    EXPECT_EQ(folder.toRow(kSecret).value(QStringLiteral("PassClassName")).toString(), QString());
    folder.name = QString();
    EXPECT_EQ(folder.toRow(kSecret).value(QStringLiteral("PassClassName")).toString(), QString());

    // Read back under any password: an empty or NULL name never reaches the cipher.
    for (const QVariant& stored : {QVariant(QString()), QVariant()}) {
        const SqlRow row = SqlRow::fromMap({{QStringLiteral("PassClassName"), stored},
                                            {QStringLiteral("PassClassLastUpdate"), 1700000000.5}});
        EXPECT_EQ(Folder::fromRow(row, QStringLiteral("another password")).name, QString());
    }
}

// A column missing from the row means it was not selected, and the field stays empty. A column
// that is present but NULL is an error, as is writing a folder whose time was never set.
TEST(FolderRecord, NullTimeFailsAbsentTimeStaysEmpty)
{
    const SqlRow nullTime = SqlRow::fromMap(
        {{QStringLiteral("PassClassID"), 1}, {QStringLiteral("PassClassLastUpdate"), QVariant()}});
    EXPECT_THROW(Folder::fromRow(nullTime, kSecret), StoreError);
    const SqlRow noTime = SqlRow::fromMap({{QStringLiteral("PassClassID"), 1}});
    EXPECT_FALSE(Folder::fromRow(noTime, kSecret).lastUpdate.has_value());
    EXPECT_THROW(Folder().toRow(kSecret), StoreError);
}

TEST(FolderRecord, NameUnderAnotherPasswordReadsAsTheMarker)
{
    // One ciphertext whose padding check fails under the other password (checked once here
    // through decryptText, which the conversion turns into the marker).
    const QString name = FieldCipher::encryptText(QStringLiteral("Private"), kSecret);
    // A wrong password can by chance leave valid padding and yield garbage instead of an error.
    // This confirms that the chosen ciphertext does fail, which the marker checks below depend on.
    ASSERT_THROW(FieldCipher::decryptText(name, QStringLiteral("wrong")), CipherError);
    const SqlRow row = SqlRow::fromMap(
        {{QStringLiteral("PassClassName"), name}, {QStringLiteral("PassClassLastUpdate"), 1700000000.0}});
    const Folder folder = Folder::fromRow(row, QStringLiteral("wrong"));
    EXPECT_EQ(folder.name, UnreadableFields::marker());
    // fromRow does not throw for an unreadable name. The flag tells the marker apart from a real
    // name with the same text, and the same row read with the right password leaves it false.
    EXPECT_TRUE(folder.nameUnreadable);
    EXPECT_FALSE(Folder::fromRow(row, kSecret).nameUnreadable);
}

TEST(VaultItemRecord, RowRoundTripWithAllFields)
{
    VaultItem item;
    // Unlike the folder above, this item has its id set. Only Status is added to the row later, so
    // toRow itself must write the id for the final comparison to hold.
    item.id = 12;
    item.folderId = 3;
    item.order = 2;
    item.name = QStringLiteral("Mail");
    item.guid = QStringLiteral("9B2F3C4D-1A2B-4C3D-8E9F-0A1B2C3D4E5F");
    item.color = QStringLiteral("1E88E5");
    item.icon = QStringLiteral("M");
    item.lastUpdate = QDateTime::fromMSecsSinceEpoch(1700000000001);
    item.loginName = QStringLiteral("alice");
    item.password = QStringLiteral("s3cret!");
    item.url = QStringLiteral("https://mail.example");
    item.other1 = QStringLiteral("one");
    item.other2 = QString();
    item.other3 = QStringLiteral("三");
    item.imageTime = QDateTime::fromMSecsSinceEpoch(1600000000000);
    item.isImage = 1;

    const QVariantMap row = item.toRow(kSecret);
    EXPECT_FALSE(row.contains(QStringLiteral("Status")));
    EXPECT_FALSE(row.contains(QStringLiteral("PassItemAudio"))); // unset times are not written
    EXPECT_FALSE(row.contains(QStringLiteral("PassItemPhoto")));
    EXPECT_EQ(row.value(QStringLiteral("PassItemPassword")).toString(),
              FieldCipher::encryptText(QStringLiteral("s3cret!"), kSecret));
    EXPECT_EQ(row.value(QStringLiteral("PassItemOther2")).toString(), QString());
    EXPECT_EQ(row.value(QStringLiteral("PassItemIsAudio")).toInt(), 0);

    QVariantMap stored = row;
    stored.insert(QStringLiteral("Status"), 2);
    VaultItem expected = item;
    expected.status = 2;
    EXPECT_EQ(VaultItem::fromRow(SqlRow::fromMap(stored), kSecret), expected);
}

TEST(VaultItemRecord, AbsentOrNullAttachmentColumnsGiveNoTimesAndZeroFlags)
{
    // PassItemImage is NULL while the audio and photo columns are absent, and both cases must read
    // as no time. PassItemLastUpdate is stricter: NULL there throws, as the end of this test
    // shows.
    const SqlRow listed = SqlRow::fromMap({{QStringLiteral("PassItemID"), 1},
                                           {QStringLiteral("PassItemLastUpdate"), 1700000000},
                                           {QStringLiteral("PassItemImage"), QVariant()},
                                           {QStringLiteral("PassItemIsImage"), QVariant()}});
    const VaultItem item = VaultItem::fromRow(listed, kSecret);
    EXPECT_EQ(item.lastUpdate->toMSecsSinceEpoch(), 1700000000000); // integer time reads back too
    EXPECT_FALSE(item.imageTime || item.audioTime || item.photoTime);
    EXPECT_EQ(item.isImage + item.isAudio + item.isPhoto, 0);
    EXPECT_FALSE(item.name.has_value()); // not selected: empty, not decrypted

    const SqlRow nullTime = SqlRow::fromMap({{QStringLiteral("PassItemLastUpdate"), QVariant()}});
    EXPECT_THROW(VaultItem::fromRow(nullTime, kSecret), StoreError);
}

TEST(SettingRowRecord, WritesIdAndTimeOnlyWhenSet)
{
    SettingRow setting;
    setting.name = QStringLiteral("DefaultColor");
    setting.value = QStringLiteral("42A5F5");
    QVariantMap row = setting.toRow();
    // QVariantMap keeps its keys sorted, so the list can be compared in a fixed order. An exact
    // match also proves that no id or time column was written.
    EXPECT_EQ(row.keys(), (QStringList{QStringLiteral("SettingName"), QStringLiteral("SettingValue")}));

    setting.id = 11;
    setting.lastUpdate = QDateTime::fromMSecsSinceEpoch(1700000000500);
    row = setting.toRow();
    EXPECT_EQ(row.value(QStringLiteral("SettingID")).toLongLong(), 11);
    EXPECT_EQ(row.value(QStringLiteral("LastUpdate")).toDouble(), 1700000000.5);
    // Settings take no password in either direction, so their values are stored as plain text.
    EXPECT_EQ(SettingRow::fromRow(SqlRow::fromMap(row)), setting);

    // A NULL time is accepted here and reads as unset, whereas Folder and VaultItem throw for it.
    // The missing SettingValue column likewise leaves the value unset.
    const SettingRow nullTime = SettingRow::fromRow(
        SqlRow::fromMap({{QStringLiteral("SettingName"), QStringLiteral("LastBackupTime")},
                         {QStringLiteral("LastUpdate"), QVariant()}}));
    EXPECT_FALSE(nullTime.lastUpdate.has_value());
    EXPECT_FALSE(nullTime.value.has_value());
}
