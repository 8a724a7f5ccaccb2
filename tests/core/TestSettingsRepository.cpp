/*
 * Checks that settings written through the repository's coroutines end up as the right rows in the
 * Setting table, and that they read back unchanged. run() completes a coroutine and gives its
 * result, while raw() reads or alters the table directly, past the repository. The colour test
 * also follows DefaultColor, a shared object that saving and loading must keep in step with its
 * row. The last test drops the table and then resets AppState, in that order, to tell database
 * errors from a missing sign-in.
 */
#include "VaultFixture.h"
#include "session/NotSignedIn.h"
#include "store/DefaultColor.h"
#include "store/SettingsRepository.h"
#include "store/StoreError.h"
#include "store/VaultTime.h"

using namespace kavira;
using namespace kavira::test;

class SettingsRepositoryTest : public VaultFixture
{
};

TEST_F(SettingsRepositoryTest, DefaultsOfANewVaultReadBackAsText)
{
    EXPECT_EQ(run(SettingsRepository::getSetting(QStringLiteral("Version"))), QStringLiteral("1.0"));
    EXPECT_EQ(run(SettingsRepository::getSetting(QStringLiteral("Rule"))), QStringLiteral("1"));
    // An empty text is a stored value and compares equal here, which an absent one would not. A
    // NULL value and an unknown name both come back as no value, so callers cannot tell those two
    // apart.
    EXPECT_EQ(run(SettingsRepository::getSetting(QStringLiteral("PasswordHint"))), QString());
    EXPECT_FALSE(run(SettingsRepository::getSetting(QStringLiteral("LastBackupTime"))).has_value()); // NULL
    EXPECT_FALSE(run(SettingsRepository::getSetting(QStringLiteral("NoSuchSetting"))).has_value());
}

TEST_F(SettingsRepositoryTest, SetAddsARowWithNullTimeThenUpdatesThatRow)
{
    run(SettingsRepository::setSetting(QStringLiteral("Theme"), QStringLiteral("dark")));
    const QString select = QStringLiteral(
        "SELECT SettingValue, SettingEncrypt, LastUpdate FROM Setting WHERE SettingName = 'Theme'");
    QList<QVariantMap> rows = raw().rows(select);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("SettingValue").toString(), QStringLiteral("dark"));
    EXPECT_TRUE(rows[0].value("SettingEncrypt").isNull());
    // Adding a row leaves LastUpdate NULL; a time is written when an existing row is changed.
    EXPECT_TRUE(rows[0].value("LastUpdate").isNull());

    const double before = nowSeconds();
    run(SettingsRepository::setSetting(QStringLiteral("Theme"), QStringLiteral("light")));
    rows = raw().rows(select);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("SettingValue").toString(), QStringLiteral("light"));
    EXPECT_TRUE(rows[0].value("SettingEncrypt").isNull());
    // The margin of one microsecond allows for rounding in times held as fractional seconds.
    EXPECT_GE(rows[0].value("LastUpdate").toDouble(), before - 0.000001);
    EXPECT_EQ(run(SettingsRepository::getSetting(QStringLiteral("Theme"))), QStringLiteral("light"));
}

TEST_F(SettingsRepositoryTest, ValuesAreBoundNotSpliced)
{
    // Spliced into the SQL, the quote would end the literal and the rest would drop the table. It
    // serves as both name and value, so both have to be bound.
    const QString hostile = QStringLiteral("x'); DROP TABLE Setting; --");
    run(SettingsRepository::setSetting(hostile, hostile));
    EXPECT_EQ(run(SettingsRepository::getSetting(hostile)), hostile);
    // The 12 rows are those the vault starts with plus the one just added, so this number changes
    // when a default setting is added or removed.
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT count(*) FROM Setting")).toInt(), 12);
}

TEST_F(SettingsRepositoryTest, OverlappingSetsOfANewNameAddOneRow)
{
    // A QCoro task starts running when it is called, so the second set begins before the first has
    // been waited for. Looking up the name and inserting it as separate, interleaved steps could
    // leave two rows. The later call's value must remain.
    QCoro::Task<void> a = SettingsRepository::setSetting(QStringLiteral("Fresh"), QStringLiteral("1"));
    QCoro::Task<void> b = SettingsRepository::setSetting(QStringLiteral("Fresh"), QStringLiteral("2"));
    run(std::move(a));
    run(std::move(b));
    EXPECT_EQ(
        raw().scalar(QStringLiteral("SELECT count(*) FROM Setting WHERE SettingName = 'Fresh'")).toInt(), 1);
    EXPECT_EQ(run(SettingsRepository::getSetting(QStringLiteral("Fresh"))), QStringLiteral("2"));
}

TEST_F(SettingsRepositoryTest, SaveAndLoadTheDefaultColour)
{
    // Serves as the connection's context: its destruction ends the connection. The shared
    // DefaultColor outlives this test, and the lambda refers to a local list.
    QObject receiver;
    QList<quint32> changes;
    QObject::connect(&DefaultColor::instance(), &DefaultColor::changed, &receiver,
                     [&](quint32 argb) { changes.append(argb); });

    run(SettingsRepository::saveDefaultColor(0xFF1E88E5u));
    EXPECT_EQ(
        raw().scalar(QStringLiteral("SELECT SettingValue FROM Setting WHERE SettingName = 'DefaultColor'")),
        QStringLiteral("1E88E5"));
    EXPECT_EQ(DefaultColor::instance().value(), 0xFF1E88E5u);

    // Alpha is not stored: a half-transparent pick reads back opaque.
    run(SettingsRepository::saveDefaultColor(0x80123456u));
    EXPECT_EQ(run(SettingsRepository::getSetting(QStringLiteral("DefaultColor"))), QStringLiteral("123456"));
    // After the save, the shared value still has its alpha of 80, while the row holds just the six
    // digits. Loading replaces it with the opaque colour.
    run(SettingsRepository::loadDefaultColor());
    EXPECT_EQ(DefaultColor::instance().value(), 0xFF123456u);

    raw().exec(QStringLiteral(
        "UPDATE Setting SET SettingValue = 'not a colour' WHERE SettingName = 'DefaultColor'"));
    run(SettingsRepository::loadDefaultColor());
    EXPECT_EQ(DefaultColor::instance().value(), 0u); // unreadable: transparent

    // No row: the shared value is left alone.
    raw().exec(QStringLiteral("DELETE FROM Setting WHERE SettingName = 'DefaultColor'"));
    // A value that no row has held, so a load that resets or overwrites it would be noticed.
    DefaultColor::instance().setValue(0xFF00FF00u);
    run(SettingsRepository::loadDefaultColor());
    EXPECT_EQ(DefaultColor::instance().value(), 0xFF00FF00u);
    // Two saves, two loads and the direct setValue give one signal each. The final load finds no
    // row and must not add a sixth.
    EXPECT_EQ(changes, (QList<quint32>{0xFF1E88E5u, 0x80123456u, 0xFF123456u, 0u, 0xFF00FF00u}));
}

TEST_F(SettingsRepositoryTest, NeedsASignedInUserAndReportsDatabaseErrors)
{
    raw().exec(QStringLiteral("DROP TABLE Setting"));
    const std::string message =
        expectThrows<StoreError>(SettingsRepository::getSetting(QStringLiteral("Version")));
    EXPECT_NE(message.find("no such table"), std::string::npos) << message;
    // The table is still gone at this point, so getting NotSignedIn and not StoreError shows that
    // the sign-in is checked before the database is used.
    AppState::instance().reset();
    expectThrows<NotSignedIn>(SettingsRepository::setSetting(QStringLiteral("a"), QStringLiteral("b")));
}
