/*
 * Tests the text table behind translate(): parsing JSON into key/text pairs, swapping languages,
 * rejecting bad files and codes, and filling "{0}". The parsing and loading tests feed inline JSON
 * or files in a temporary directory, while the later ones check the delivered locale files against
 * the key lists and against calls found in the application source. Loading goes through one shared
 * TextTable instance, so each load affects later translate() calls and the fixture clears the
 * table after each test. Delivered files are also parsed here directly with Qt, which gives
 * expected values that do not depend on the code under test.
 */
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <stdexcept>

using namespace kavira;

namespace {

// Each code doubles as the base name of a file in resource/locale, so a code added here also needs
// its JSON file there.
const QStringList kLanguages{QStringLiteral("en_US"), QStringLiteral("ja_JP"), QStringLiteral("zh_CN")};

// ASSERT macros need a void function, and a failure returns only from this helper, not from the
// calling test. The QFile destructor closes and flushes the file, so its content is on disk before
// a following load reads it.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

QSet<QString> allKeys()
{
    QSet<QString> keys;
    for (const std::string_view key : kAllLocaleKeys) {
        // The size is passed along because a string_view need not end in a null character.
        keys.insert(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    }
    return keys;
}

QSet<QString> placeholderKeys()
{
    QSet<QString> keys;
    for (const std::string_view key : kPlaceholderLocaleKeys) {
        keys.insert(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    }
    return keys;
}

// The delivered file of a language, read independently of TextTable.
QJsonObject deliveredFile(const QString& language)
{
    QFile file(QStringLiteral(KAVIRA_TEST_SOURCE_DIR "/resource/locale/") + language +
               QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << file.fileName().toStdString();
        // The empty object lets the caller go on: the failure is already recorded, and the key
        // checks will then report the keys as missing.
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError)
        << language.toStdString() << ": " << error.errorString().toStdString();
    EXPECT_TRUE(document.isObject()) << language.toStdString();
    return document.object();
}

// Key literals passed to translate() in source text: translate("x"), translate(QStringLiteral("x")).
QSet<QString> translateLiterals(const QString& source)
{
    // The "re" delimiter is needed because the pattern itself contains )" which would end a plain
    // raw string. The leading \b keeps names such as retranslate( from matching. A call with a
    // constant, such as translate(LocaleKey::Image), yields nothing, nor does a literal containing
    // a backslash.
    static const QRegularExpression call(
        QStringLiteral(R"re(\btranslate\(\s*(?:QStringLiteral\(\s*|QLatin1String\(\s*|u)?"([^"\\]*)")re"));
    QSet<QString> keys;
    for (auto it = call.globalMatch(source); it.hasNext();) {
        keys.insert(it.next().captured(1));
    }
    return keys;
}

class TextTableTest : public ::testing::Test
{
protected:
    // Runs even when an ASSERT ends the test body early, so no loaded language leaks into the next
    // test.
    void TearDown() override { TextTable::instance().clear(); }
};

} // namespace

TEST_F(TextTableTest, ParsesMembersAsText)
{
    QString error;
    const auto texts = TextTable::parseTexts(
        R"({"a":"first","n":42,"f":1.5,"t":true,"z":null,"a":"second","e":"","u":"\u65e5\u672c"})", &error);
    EXPECT_TRUE(error.isEmpty());
    // Eight members are written but "a" appears twice, leaving seven keys. The count also proves
    // that "e" is stored, since looking up an absent key would compare equal to "" as well.
    EXPECT_EQ(texts.size(), 7);
    // A later duplicate member replaces the earlier one.
    EXPECT_EQ(texts.value("a"), "second");
    // Values that are not strings are kept as their JSON spelling, so null becomes the text "null"
    // rather than an empty one.
    EXPECT_EQ(texts.value("n"), "42");
    EXPECT_EQ(texts.value("f"), "1.5");
    EXPECT_EQ(texts.value("t"), "true");
    EXPECT_EQ(texts.value("z"), "null");
    EXPECT_EQ(texts.value("e"), "");
    EXPECT_EQ(texts.value("u"), QString::fromUtf8("日本"));

    // A UTF-8 byte-order mark in front of the object is accepted.
    const auto withBom = TextTable::parseTexts("\xEF\xBB\xBF{\"k\":\"\xE4\xB8\xAD\"}", &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(withBom.value("k"), QString::fromUtf8("中"));
}

TEST_F(TextTableTest, NonObjectContentGivesEmptyTableAndError)
{
    // Covers empty input, valid JSON of other types, and broken objects. The last two objects
    // contain a complete member before the error, yet not even that member may reach the result.
    const QList<QByteArray> cases{"",    "   ", "[\"a\"]", "\"text\"", "42", "{\"a\":\"b\",}", "{\"a\":\"b\"",
                                  "null"};
    for (const QByteArray& content : cases) {
        // Declared inside the loop so that a message from an earlier case cannot satisfy the check
        // for this one.
        QString error;
        const auto texts = TextTable::parseTexts(content, &error);
        EXPECT_TRUE(texts.isEmpty()) << content.toStdString();
        EXPECT_FALSE(error.isEmpty()) << content.toStdString();
    }
}

TEST_F(TextTableTest, LoadReplacesTableAndMissingKeysShowThemselves)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath("en_US.json"), R"({"login_tip":"Sign in","current_user":"Hi {0}, {0}!"})");
    writeFile(dir.filePath("ja_JP.json"), R"({"login_tip":"サインイン","only_ja":"日本語だけ"})");

    loadTextsFrom(dir.path(), "ja_JP");
    EXPECT_EQ(translate("login_tip"), QString::fromUtf8("サインイン"));
    EXPECT_EQ(translate("only_ja"), QString::fromUtf8("日本語だけ"));

    // Loading another language clears the table first: the Japanese-only key shows as its key.
    loadTextsFrom(dir.path(), "en_US");
    EXPECT_EQ(translate("login_tip"), "Sign in");
    EXPECT_EQ(translate("only_ja"), "only_ja");
    EXPECT_EQ(translate("never_defined"), "never_defined");
    // The two English entries only: looking up unknown keys must not add them to the table.
    EXPECT_EQ(TextTable::instance().size(), 2);

    // Every "{0}" is filled; a value holding "{0}" is not expanded again.
    EXPECT_EQ(fillPlaceholder(translate("current_user"), "a@b.cn"), "Hi a@b.cn, a@b.cn!");
    EXPECT_EQ(fillPlaceholder(translate("current_user"), "{0}"), "Hi {0}, {0}!");
    EXPECT_EQ(fillPlaceholder("no placeholder", "a@b.cn"), "no placeholder");
    EXPECT_EQ(fillPlaceholder("Log out{0}?", ""), "Log out?");
}

TEST_F(TextTableTest, BrokenOrMissingFilesLeaveTableEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath("en_US.json"), R"({"login_tip":"Sign in"})");
    writeFile(dir.filePath("ja_JP.json"), "");
    writeFile(dir.filePath("zh_CN.json"), R"(["login_tip"])");

    for (const QString& language : {QStringLiteral("ja_JP"), QStringLiteral("zh_CN")}) {
        // Fills the table again before each broken file, so the size of 0 below shows that the
        // load emptied it and not that it was empty already.
        loadTextsFrom(dir.path(), "en_US");
        ASSERT_EQ(translate("login_tip"), "Sign in");
        // Not an object: no failure, but every text shows its key.
        EXPECT_NO_THROW(loadTextsFrom(dir.path(), language));
        EXPECT_EQ(TextTable::instance().size(), 0) << language.toStdString();
        EXPECT_EQ(translate("login_tip"), "login_tip");
    }

    // A file that cannot be read fails the load, and the old language is gone.
    loadTextsFrom(dir.path(), "en_US");
    // "fr_FR" is well formed but has no file, hence runtime_error; malformed codes further down
    // give invalid_argument, which is not derived from it.
    EXPECT_THROW(loadTextsFrom(dir.path(), "fr_FR"), std::runtime_error);
    EXPECT_EQ(TextTable::instance().size(), 0);
    // A directory with the expected file name exists but cannot be read as a file, so a mere
    // existence check would not be enough.
    ASSERT_TRUE(QDir(dir.path()).mkdir("de_DE.json"));
    EXPECT_THROW(loadTextsFrom(dir.path(), "de_DE"), std::runtime_error);

    // Language codes never lead outside the locale directory.
    writeFile(dir.filePath("evil.json"), R"({"login_tip":"evil"})");
    // "evil" has a readable file in the directory, so its rejection must come from the form of the
    // code and not from a missing file.
    for (const QString& language : {QStringLiteral("../locale/en_US"), QStringLiteral("evil"),
                                    QStringLiteral("en-US"), QStringLiteral("en_US/"), QString()}) {
        EXPECT_THROW(loadTextsFrom(dir.path(), language), std::invalid_argument) << language.toStdString();
    }
    EXPECT_EQ(TextTable::instance().size(), 0);
}

TEST_F(TextTableTest, DeliveredFilesHoldEveryKey)
{
    const QSet<QString> expected = allKeys();
    ASSERT_EQ(expected.size(), static_cast<qsizetype>(kAllLocaleKeys.size())); // no key listed twice
    // Keys are case-sensitive: these two differ only in the first letter and must remain separate
    // entries.
    ASSERT_TRUE(expected.contains("Image") && expected.contains("image"));
    const QSet<QString> withPlaceholder = placeholderKeys();

    for (const QString& language : kLanguages) {
        SCOPED_TRACE(language.toStdString());
        const QJsonObject object = deliveredFile(language);
        const QStringList fileKeys = object.keys();
        const QSet<QString> keys(fileKeys.cbegin(), fileKeys.cend());
        // Comparing set differences with an empty set makes a failure print the offending keys,
        // which comparing sizes would not.
        EXPECT_EQ(keys - expected, QSet<QString>()) << "keys no code knows";
        EXPECT_EQ(expected - keys, QSet<QString>()) << "keys without a text";
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            // Stricter than parseTexts(), which would accept a number as text. toString() below
            // would turn such a value into an empty string.
            ASSERT_TRUE(it.value().isString()) << it.key().toStdString();
            const QString text = it.value().toString();
            EXPECT_FALSE(text.trimmed().isEmpty()) << it.key().toStdString();
            EXPECT_FALSE(text.contains("%s")) << it.key().toStdString();
            // "{0}" exactly where the caller fills it; anywhere else it would show raw.
            EXPECT_EQ(text.contains("{0}"), withPlaceholder.contains(it.key())) << it.key().toStdString();
        }
    }
}

TEST_F(TextTableTest, LoadsDeliveredLanguagesFromResourceDirectory)
{
    for (const QString& language : kLanguages) {
        ASSERT_NO_THROW(loadTexts(language)) << language.toStdString();
        EXPECT_EQ(TextTable::instance().size(), static_cast<qsizetype>(kAllLocaleKeys.size()));
        EXPECT_EQ(translate(LocaleKey::LoginTip), deliveredFile(language).value("login_tip").toString());
        EXPECT_NE(translate(LocaleKey::ImageTitle), translate(LocaleKey::Image));
    }
    // The loop ends with zh_CN loaded, so English has to be loaded again before comparing with an
    // English text.
    loadTexts("en_US");
    EXPECT_EQ(fillPlaceholder(translate(LocaleKey::SyncUpload), "3/10"), "Uploading attachments 3/10");
}

// Scans source as plain text, so a matching call inside a comment counts as a use too.
TEST_F(TextTableTest, EveryKeyUsedInCodeHasTextsInAllLanguages)
{
    // The scanner itself must see the forms the code uses.
    EXPECT_EQ(
        translateLiterals(R"src(a = translate("login_tip"); b = translate( QStringLiteral("x_y") );)src"),
        (QSet<QString>{"login_tip", "x_y"}));

    const QDir appDir(QStringLiteral(KAVIRA_TEST_SOURCE_DIR "/app"));
    // Guards against a wrong path: the iterator would find no files there and the test would pass
    // without checking anything.
    ASSERT_TRUE(appDir.exists("shell/TextTable.cpp")) << appDir.path().toStdString();
    QMap<QString, QString> usedIn; // key -> first file using it
    QDirIterator it(appDir.path(), {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        for (const QString& key : translateLiterals(QString::fromUtf8(file.readAll()))) {
            usedIn.insert(key, appDir.relativeFilePath(file.fileName()));
        }
    }
    const QSet<QString> known = allKeys();
    for (const QString& language : kLanguages) {
        const QJsonObject object = deliveredFile(language);
        for (auto used = usedIn.cbegin(); used != usedIn.cend(); ++used) {
            // A key written as a literal needs both a text in each language and an entry in the
            // key list; the two checks report separately which one is absent.
            EXPECT_TRUE(object.contains(used.key()))
                << used.key().toStdString() << " (used in " << used.value().toStdString()
                << ") has no text in " << language.toStdString();
            EXPECT_TRUE(known.contains(used.key()))
                << used.key().toStdString() << " is missing from LocaleKeys.h";
        }
    }
}
