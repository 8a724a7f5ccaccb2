// Reading the two synchronisation replies and writing the two upload bodies. The expectations are
// JSON texts written by hand and read back with Qt's own JSON parser.
#include "server/ReplyFormatError.h"
#include "store/SqlRow.h"
#include "sync/ServerChanges.h"
#include "sync/ServerDirectory.h"
#include "sync/UploadJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kavira;

namespace {

const QString A = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
const QString B = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");

QJsonValue json(const char* text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

} // namespace

TEST(ServerDirectoryTest, ReadsStampsNumbersTextsAndNulls)
{
    const ServerDirectory directory = ServerDirectory::read(json(R"({
        "error_code": 0, "error_message": "",
        "data": {"user_guid": "0123456789abcdef0123456789abcdef",
                 "classes": [{"GUID": "AAAAAAAA-0000-4000-8000-000000000001", "lastUpdate": 1700000000.5}],
                 "items": [{"GUID": "bbbbbbbb-0000-4000-8000-000000000002", "image": "1700000001.25",
                            "audio": null, "photo": 3, "isImage": 1, "isAudio": 0, "isPhoto": 1,
                            "lastUpdate": 1700000002}]}})"));
    EXPECT_FALSE(directory.isRefused());
    EXPECT_EQ(directory.userGuid, "0123456789abcdef0123456789abcdef");
    ASSERT_EQ(directory.stamps.folders.size(), 1);
    EXPECT_EQ(directory.stamps.folders.at(0), (FolderStamp{A, 1700000000.5}));
    ASSERT_EQ(directory.stamps.items.size(), 1);
    const ItemStamp& item = directory.stamps.items.at(0);
    EXPECT_EQ(item.guid, B);
    EXPECT_EQ(item.image, 1700000001.25);
    EXPECT_EQ(item.audio, 0); // null reads as 0
    EXPECT_EQ(item.photo, 3);
    EXPECT_EQ(item.isImage, 1);
    EXPECT_EQ(item.isPhoto, 1);
    EXPECT_EQ(item.lastUpdate, 1700000002);
}

TEST(ServerDirectoryTest, RecordsWhoseGuidIsNotAUuidAreLeftOutAndNamed)
{
    const ServerDirectory directory = ServerDirectory::read(json(R"({"error_code": 0, "data": {
        "classes": [{"GUID": "../../etc", "lastUpdate": 1}, {"GUID": "AAAAAAAA-0000-4000-8000-000000000001",
                     "lastUpdate": 2}],
        "items": [{"GUID": "x'; DROP TABLE PassItem; --", "lastUpdate": 3}]}})"));
    ASSERT_EQ(directory.stamps.folders.size(), 1);
    EXPECT_EQ(directory.stamps.folders.at(0).guid, A);
    EXPECT_TRUE(directory.stamps.items.isEmpty());
    ASSERT_EQ(directory.stamps.rejected.size(), 2);
    EXPECT_TRUE(directory.stamps.rejected.at(0).contains("../../etc"));
}

TEST(ServerDirectoryTest, ValuesOfAnotherTypeFailTheReading)
{
    const char* bad[] = {
        R"({"data": {"classes": [{"GUID": "AAAAAAAA-0000-4000-8000-000000000001"}]}})", // no lastUpdate
        R"({"data": {"items": [{"GUID": "AAAAAAAA-0000-4000-8000-000000000001", "lastUpdate": 1,
                                "image": "soon"}]}})",
        R"({"data": {"items": [{"GUID": 7, "lastUpdate": 1}]}})",
        R"({"data": {"items": [{"GUID": "AAAAAAAA-0000-4000-8000-000000000001", "lastUpdate": 1,
                                "isImage": "1"}]}})",
        R"({"data": {"classes": {"GUID": "AAAAAAAA-0000-4000-8000-000000000001"}}})",
    };
    for (const char* text : bad) {
        EXPECT_THROW(ServerDirectory::read(json(text)), ReplyFormatError) << text;
    }
    EXPECT_THROW(ServerDirectory::read(QJsonValue(QStringLiteral("<html>"))), ReplyFormatError);
}

TEST(ServerDirectoryTest, RefusalKeepsTheServersMessage)
{
    const ServerDirectory refused =
        ServerDirectory::read(json(R"({"error_code": 3001, "error_message": "Sign in again.", "data": {}})"));
    EXPECT_TRUE(refused.isRefused());
    EXPECT_EQ(refused.errorMessage, "Sign in again.");
}

TEST(ServerDirectoryTest, AnyAccountIdThatIsOneSafePathSegmentNamesDownloads)
{
    const QString longest(128, QLatin1Char('x'));
    // Characters, not UTF-16 code units: 128 characters outside the basic plane are 256 units.
    QString longestWide;
    for (int i = 0; i < 128; ++i) {
        longestWide += QString::fromUcs4(U"\U0001F511", 1);
    }
    const struct
    {
        const char* name;
        QString id;
        std::optional<QByteArray> segment; // none: refused
    } cases[] = {
        {"UUID", A, "AAAAAAAA-0000-4000-8000-000000000001"},
        {"UUID without hyphens", QStringLiteral("0123456789abcdef0123456789ABCDEF"),
         "0123456789abcdef0123456789ABCDEF"},
        {"short id", QStringLiteral("UG-1"), "UG-1"},
        {"digits", QStringLiteral("12345"), "12345"},
        {"unreserved marks", QStringLiteral("a.b_c~d"), "a.b_c~d"},
        {"three dots", QStringLiteral("..."), "..."},
        {"space", QStringLiteral("a b"), "a%20b"},
        {"percent sign", QStringLiteral("50%"), "50%25"},
        {"query and fragment marks", QStringLiteral("q?x#y"), "q%3Fx%23y"},
        {"plus, colon and at sign", QStringLiteral("a+b:c@d"), "a%2Bb%3Ac%40d"},
        {"non-ASCII", QStringLiteral("\u00fc"), "%C3%BC"},
        {"outside the basic plane", QString::fromUcs4(U"\U0001F511", 1), "%F0%9F%94%91"},
        {"128 characters", longest, QByteArray(128, 'x')},
        {"128 characters outside the basic plane", longestWide, QByteArray("%F0%9F%94%91").repeated(128)},
        {"empty", QString(), std::nullopt},
        {"129 characters", longest + QLatin1Char('x'), std::nullopt},
        {"129 characters outside the basic plane", longestWide + QLatin1Char('x'), std::nullopt},
        {"one dot", QStringLiteral("."), std::nullopt},
        {"two dots", QStringLiteral(".."), std::nullopt},
        {"slash", QStringLiteral("a/b"), std::nullopt},
        {"leading slash", QStringLiteral("/etc"), std::nullopt},
        {"parent folder", QStringLiteral("../x"), std::nullopt},
        {"backslash", QStringLiteral("a\\b"), std::nullopt},
        {"line break", QStringLiteral("a\nb"), std::nullopt},
        {"NUL", QString(QChar(0)) + QLatin1Char('a'), std::nullopt},
        {"DEL", QStringLiteral("a\x7f"), std::nullopt},
        {"C1 control", QStringLiteral("a\u0085"), std::nullopt},
        {"lone surrogate", QString(QChar(0xD83D)) + QLatin1Char('a'), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServerDirectory::addressSegment(c.id), c.segment) << c.name;
    }
}

TEST(ServerChangesTest, ReadsRecordsAsStoredAndRejectsBadGuids)
{
    const ServerChanges changes = ServerChanges::read(json(R"({"error_code": 0, "data": {
        "classes": [{"GUID": "AAAAAAAA-0000-4000-8000-000000000001", "name": "c2VjcmV0", "order": 3,
                     "color": null, "icon": "W", "status": 3, "lastUpdate": 1700000000.25},
                    {"GUID": "no", "status": 1, "lastUpdate": 1}],
        "items": [{"classGUID": "a/b", "GUID": "bbbbbbbb-0000-4000-8000-000000000002", "name": "bmFtZQ==",
                   "order": null, "password": "cGFzcw==", "image": null, "audio": 5.5, "photo": "6.25",
                   "isImage": 0, "isAudio": 1, "isPhoto": 1, "status": 2, "lastUpdate": 1700000001}]}})"));
    ASSERT_EQ(changes.folders.size(), 1);
    const ServerFolder& folder = changes.folders.at(0);
    EXPECT_EQ(folder.guid, A);
    EXPECT_EQ(folder.name, "c2VjcmV0");
    EXPECT_EQ(folder.order, 3);
    EXPECT_FALSE(folder.color);
    EXPECT_EQ(folder.icon, "W");
    EXPECT_EQ(folder.status, 3);
    EXPECT_EQ(folder.lastUpdate, 1700000000.25);
    ASSERT_EQ(changes.items.size(), 1);
    const ServerItem& item = changes.items.at(0);
    EXPECT_FALSE(item.classGuid); // not a UUID: no folder
    EXPECT_EQ(item.name, "bmFtZQ==");
    EXPECT_FALSE(item.order);
    EXPECT_EQ(item.password, "cGFzcw==");
    EXPECT_FALSE(item.loginName);
    EXPECT_EQ(item.image, 0);
    EXPECT_EQ(item.audio, 5.5);
    EXPECT_EQ(item.photo, 6.25);
    EXPECT_EQ(item.isAudio, 1);
    EXPECT_EQ(item.status, 2);
    EXPECT_EQ(changes.rejected.size(), 2);

    EXPECT_THROW(
        ServerChanges::read(json(R"({"data": {"items": [{"GUID": "bbbbbbbb-0000-4000-8000-000000000002",
                                                                   "status": 1, "lastUpdate": 1, "name": 5}]}})")),
        ReplyFormatError);
    EXPECT_THROW(
        ServerChanges::read(json(R"({"data": {"classes": [{"GUID": "bbbbbbbb-0000-4000-8000-000000000002",
                                                                     "lastUpdate": 1, "order": 1.5, "status": 1}]}})")),
        ReplyFormatError);
}

TEST(UploadJsonTest, KeysInProtocolOrderValuesInTheirStoredType)
{
    const SqlRow folder = SqlRow::fromMap({{"PassClassGUID", A},
                                           {"PassClassName", "bmFtZQ=="},
                                           {"PassClassOrder", qint64(3)},
                                           {"PassClassColor", QVariant()},
                                           {"PassClassIcon", "N"},
                                           {"PassClassLastUpdate", 1700000000.0},
                                           {"Status", qint64(1)}});
    EXPECT_EQ(UploadJson::folders({folder}),
              R"({"classes":[{"GUID":"AAAAAAAA-0000-4000-8000-000000000001","name":"bmFtZQ==","order":3,)"
              R"("color":null,"icon":"N","lastUpdate":1700000000.0,"status":1}]})");

    const SqlRow item = SqlRow::fromMap({{"classGUID", QVariant()},
                                         {"PassItemGUID", B},
                                         {"PassItemName", "x"},
                                         {"PassItemOrder", qint64(10000)},
                                         {"PassItemImage", 1700000000.123456},
                                         {"PassItemAudio", qint64(1700000000)},
                                         {"PassItemIsImage", qint64(1)},
                                         {"PassItemLastUpdate", QVariant()},
                                         {"Status", qint64(2)}});
    const QString text = UploadJson::items({item, item});
    const QJsonObject parsed = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonArray items = parsed.value("items").toArray();
    ASSERT_EQ(items.size(), 2);
    const QStringList expectedKeys = {"classGUID", "GUID",      "name",     "order",      "color",
                                      "icon",      "loginName", "password", "url",        "other1",
                                      "other2",    "other3",    "image",    "audio",      "photo",
                                      "isImage",   "isAudio",   "isPhoto",  "lastUpdate", "status"};
    // Key order as written (QJsonObject sorts its keys, so it is checked on the text).
    qsizetype position = 0;
    for (const QString& key : expectedKeys) {
        const qsizetype found = text.indexOf("\"" + key + "\":", position);
        ASSERT_GE(found, 0) << key.toStdString();
        position = found;
    }
    EXPECT_TRUE(text.contains(R"("image":1700000000.123456,"audio":1700000000,)"));
    EXPECT_TRUE(text.contains(R"("lastUpdate":0,)")); // the service needs a number
    EXPECT_TRUE(items.at(0).toObject().value("classGUID").isNull());
    EXPECT_TRUE(items.at(0).toObject().value("url").isNull());
    EXPECT_EQ(items.at(0).toObject().value("status").toInt(), 2);
}

TEST(UploadJsonTest, StringsSurviveAJsonParser)
{
    const QString tricky = QStringLiteral("quote \" backslash \\ slash / tab \t nl \n cr \r ") + QChar(0x01) +
                           QChar(0x1f) + QStringLiteral(" é 漢字 ") + QString::fromUcs4(U"\U0001F600");
    QString out;
    UploadJson::appendString(out, tricky);
    const QJsonDocument document = QJsonDocument::fromJson(("[" + out + "]").toUtf8());
    ASSERT_TRUE(document.isArray()) << out.toStdString();
    EXPECT_EQ(document.array().at(0).toString(), tricky);
    EXPECT_FALSE(out.contains(QChar(0x01)));
}

// A stored stamp more than about 285,000 years from 1970 is no time: every listing of its row, and
// so of its folder, would fail. Both replies leave such a record out and name it, the stamps reply
// too, so that a pass does not fetch it again and again.
TEST(ServerRepliesTest, RecordsWithAStampThatIsNoTimeAreLeftOutAndNamed)
{
    struct Case
    {
        const char* list;
        const char* stamps;
        bool kept;
    };
    const Case cases[] = {
        {"classes", R"("lastUpdate": 1e13)", false},
        {"classes", R"("lastUpdate": 9000000000000)", true}, // the last whole second that is a time
        {"classes", R"("lastUpdate": 9000000000001)", false},
        {"classes", R"("lastUpdate": -1.7976931348623157e308)", false},
        {"items", R"("lastUpdate": -1e13)", false},
        {"items", R"("lastUpdate": 1, "image": 1e300)", false},
        {"items", R"("lastUpdate": 1, "audio": "9000000000001")", false},
        {"items", R"("lastUpdate": 1, "photo": -9000000000001, "isPhoto": 1)", false},
        {"items", R"("lastUpdate": -9000000000000, "photo": -9000000000000)", true},
        {"items", R"("lastUpdate": 1700000000.5, "image": "1700000001.25")", true},
    };
    for (const Case& c : cases) {
        const QByteArray reply = QByteArray(R"({"error_code": 0, "data": {")") + c.list +
                                 R"(": [{"GUID": "AAAAAAAA-0000-4000-8000-000000000001", "status": 1, )" +
                                 c.stamps + "}]}}";
        SCOPED_TRACE(reply.constData());
        const ServerDirectory directory = ServerDirectory::read(json(reply.constData()));
        const ServerChanges changes = ServerChanges::read(json(reply.constData()));
        const qsizetype kept = c.kept ? 1 : 0;
        const bool folders = QByteArray(c.list) == "classes";
        EXPECT_EQ(folders ? directory.stamps.folders.size() : directory.stamps.items.size(), kept);
        EXPECT_EQ(folders ? changes.folders.size() : changes.items.size(), kept);
        ASSERT_EQ(directory.stamps.rejected.size(), 1 - kept);
        ASSERT_EQ(changes.rejected.size(), 1 - kept);
        if (!c.kept) {
            EXPECT_TRUE(directory.stamps.rejected.at(0).contains(A));
            EXPECT_TRUE(changes.rejected.at(0).contains(A));
        }
    }
}
