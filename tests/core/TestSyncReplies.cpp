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
#include <QRandomGenerator>

#include <cmath>
#include <gtest/gtest.h>

using namespace kavira;

namespace {

// This GUID is in upper case and the next in lower case. The tests compare them through QString's
// case-sensitive ==, so a reader that changed the case of a GUID would fail on one of them.
const QString A = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
const QString B = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");

// Suits texts whose top level is an object: for an array, document.object() gives an empty object.
// A text that does not parse is recorded as a test failure here and the caller goes on with an
// empty object, so a typing error in a test's JSON shows up under its own message.
QJsonValue json(const char* text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// The stamps reply read from its text (readPlain) must be what the reply decoded by Qt and read
// (read) gives, or nothing: then the pass decodes and reads it as before.
struct Readings
{
    // Empty when readPlain declined the text, which is a permitted outcome and no error.
    std::optional<ServerDirectory> plain;
    // What the pass got before: the reply decoded (else the transport's unreadable reply) and read
    // (else a ReplyFormatError).
    bool decoded = false;
    // Empty in two cases: the text did not decode, or it decoded and read threw a
    // ReplyFormatError. The decoded flag tells them apart.
    std::optional<ServerDirectory> full;
};

Readings readBoth(const QByteArray& text)
{
    Readings readings;
    // Gets the raw bytes, before Qt has looked at them, so the two readings share nothing but the
    // input.
    readings.plain = ServerDirectory::readPlain(text);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    readings.decoded = error.error == QJsonParseError::NoError;
    if (readings.decoded) {
        // A ReplyFormatError is an expected result for a bad reply and just leaves full empty. An
        // exception of another type is not caught here and fails the test.
        try {
            // An array is handed over as an array. Calling object() on it would give an empty
            // object, and the reader would be tested on a value that the text does not hold.
            readings.full = ServerDirectory::read(document.isObject() ? QJsonValue(document.object())
                                                                      : QJsonValue(document.array()));
        } catch (const ReplyFormatError&) {
        }
    }
    return readings;
}

// Fails the test when readPlain read something that the full reading does not read alike.
void expectAlike(const QByteArray& text, const Readings& readings)
{
    // Declining passes here, so this check alone would be content with a readPlain that declines
    // everything. The callers guard against that: the table test states for each text whether it
    // must be read, and the random test counts the texts that were.
    if (!readings.plain) {
        return;
    }
    const std::string shown = text.left(300).toStdString();
    // ASSERT leaves only this function, not the calling test, but that is enough to keep the
    // dereference of an empty full below from being reached.
    ASSERT_TRUE(readings.full.has_value()) << "read from the text, but not by the full reader: " << shown;
    const ServerDirectory& plain = *readings.plain;
    const ServerDirectory& full = *readings.full;
    EXPECT_EQ(plain.errorCode, full.errorCode) << shown;
    EXPECT_EQ(plain.errorMessage, full.errorMessage) << shown;
    // Only the presence of the data is compared here. What the readers took out of it is compared
    // through the user GUID and the stamps.
    EXPECT_EQ(plain.data.has_value(), full.data.has_value()) << shown;
    EXPECT_EQ(plain.userGuid, full.userGuid) << shown;
    EXPECT_EQ(plain.stamps.folders, full.stamps.folders) << shown;
    EXPECT_EQ(plain.stamps.items, full.stamps.items) << shown;
    EXPECT_EQ(plain.stamps.rejected, full.stamps.rejected) << shown;
    // The same numbers to the sign (== takes -0 for 0).
    for (qsizetype i = 0; i < std::min(plain.stamps.items.size(), full.stamps.items.size()); ++i) {
        // The loop stops at the shorter list because a difference in length was only recorded by
        // the EXPECT above and did not end the function.
        const ItemStamp& a = plain.stamps.items[i];
        const ItemStamp& b = full.stamps.items[i];
        for (auto [x, y] : {std::pair{a.lastUpdate, b.lastUpdate}, std::pair{a.image, b.image},
                            std::pair{a.audio, b.audio}, std::pair{a.photo, b.photo}}) {
            EXPECT_EQ(std::signbit(x), std::signbit(y)) << shown;
        }
    }
}

const char* const kItem =
    R"({"GUID":"BBBBBBBB-0000-4000-8000-000000000002","image":1700000001.25,"isImage":1,)"
    R"("audio":0.0,"isAudio":0,"photo":0.0,"isPhoto":0,"lastUpdate":1700000002.5})";

// The items text goes unchecked between the brackets of the array, so it can be one element,
// several joined by commas, or something broken. The envelopeTail lands after the brace that
// closes "data", beside "error_code", and so has to begin with its own comma, as in
// ,"extra":[[],{}].
QByteArray stampsReply(const QByteArray& items, const QByteArray& envelopeTail = {})
{
    return R"({"error_code":0,"error_message":"","data":{"user_guid":"0123456789abcdef",)"
           R"("classes":[{"GUID":"AAAAAAAA-0000-4000-8000-000000000001","lastUpdate":1700000000.5}],)"
           R"("items":[)" +
           items + "]}" + envelopeTail + "}";
}

// The GUID and a comma come first, so fields must hold at least one key: an empty text would leave
// a trailing comma, which is not JSON. A key given twice in fields is passed on as it is, which
// the "a key twice" case uses.
QByteArray entry(const char* fields)
{
    return R"({"GUID":"BBBBBBBB-0000-4000-8000-000000000002",)" + QByteArray(fields) + "}";
}

} // namespace

// Each text is checked twice: whether readPlain takes it at all, and, if it does, whether its
// result equals the full reading. For the declined texts nothing is said about what the full
// reader makes of them.
TEST(ServerDirectoryTest, TheReplyReadFromItsTextIsTheDecodedReplysOrNothing)
{
    const QByteArray item = kItem;
    const struct
    {
        const char* name;
        // A QByteArray carries its length, so the case with a NUL at the end reaches both readers
        // with that byte included. A C string would end before it.
        QByteArray text;
        bool plain; // read from its text (the others are left to the full reader)
    } cases[] = {
        {"the service's shape", stampsReply(item + "," + item), true},
        {"keys in another order", R"({"data":{"items":[)" + item + R"(],"user_guid":null},"error_code":0})",
         true},
        {"stamps as decimal texts, nulls, flags absent",
         stampsReply(
             entry(R"("image":"1700000001.25","audio":null,"photo":" 7 ","isPhoto":null,"lastUpdate":17e8)")),
         true},
        {"keys the reader does not use",
         stampsReply(entry(R"("lastUpdate":1,"note":{"a":[1,true,null,"x",-0.5]})"), R"(,"extra":[[],{}])"),
         true},
        {"escaped keys and texts",
         stampsReply(R"({"GU\u0049D":"BBBBBBBB-0000-4000-8000-00000000000\u0032","lastUpdate":1})"), true},
        {"GUIDs that are no UUID, stamps that are no time",
         stampsReply(R"({"GUID":"../x","lastUpdate":1},{"GUID":"CCCCCCCC-0000-4000-8000-000000000003",)"
                     R"("lastUpdate":1e300},)" +
                     entry(R"("lastUpdate":1,"image":"1e300")")),
         true},
        {"a whole number beyond 2^53 as a flag",
         stampsReply(entry(R"("lastUpdate":1,"isImage":9007199254740993)")), true},
        {"beyond 64 bits", stampsReply(entry(R"("lastUpdate":123456789012345678901234)")), true},
        {"subnormal", stampsReply(entry(R"("lastUpdate":4.9e-324)")), true},
        {"a negative time", stampsReply(entry(R"("lastUpdate":-1700000000.5)")), true},
        {"white space around it", " \n" + stampsReply(item) + "\r\n\t ", true},
        // Left to the full reader:
        {"a number Qt refuses: simdjson makes it 0", stampsReply(entry(R"("lastUpdate":1e-400)")), false},
        {"the same without an exponent", stampsReply(entry("\"lastUpdate\":0." + QByteArray(400, '0') + "1")),
         false},
        {"negative zero", stampsReply(entry(R"("lastUpdate":-0.0)")), false},
        {"a number only Qt reads", stampsReply(entry(R"("lastUpdate":1.)")), false},
        {"too large", stampsReply(entry(R"("lastUpdate":1e400)")), false},
        {"a lone surrogate", stampsReply(R"({"GUID":"\ud800","lastUpdate":1})"), false},
        {"a key twice", stampsReply(entry(R"("lastUpdate":1,"lastUpdate":2)")), false},
        {"a stamp of another type", stampsReply(entry(R"("lastUpdate":1,"image":true)")), false},
        {"a flag that is not whole", stampsReply(entry(R"("lastUpdate":1,"isImage":0.5)")), false},
        {"no GUID", stampsReply(R"({"lastUpdate":1})"), false},
        {"no lastUpdate", stampsReply(R"({"GUID":"BBBBBBBB-0000-4000-8000-000000000002"})"), false},
        {"an element that is no object", stampsReply("[]"), false},
        {"refused", R"({"error_code":3001,"error_message":"Sign in again.","data":null})", false},
        {"no error code", R"({"data":{"items":[]}})", false},
        {"no data", R"({"error_code":0})", false},
        {"something after the object", stampsReply(item) + " {}", false},
        {"cut short", stampsReply(item).chopped(3), false},
        {"a NUL after it", stampsReply(item) + QByteArray(1, '\0'), false},
        {"not JSON", "<html></html>", false},
        {"an array", "[]", false},
        {"deeply nested", stampsReply(item, R"(,"deep":)" + QByteArray(100, '[') + QByteArray(100, ']')),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Readings readings = readBoth(c.text);
        // Needed beside expectAlike, which returns without a complaint when plain is empty: a text
        // that should be read but is declined is caught only here.
        EXPECT_EQ(readings.plain.has_value(), c.plain);
        expectAlike(c.text, readings);
    }
}

// Replies broken at random (bytes changed, cut out, doubled, tokens put in): whatever the text reader
// reads, the full reader reads alike.
TEST(ServerDirectoryTest, BrokenRepliesReadFromTheirTextAreReadAlike)
{
    // The unbroken reply that every round starts from. Its first entry has all stamps as numbers,
    // its second a stamp as text, a null and absent flags, so that the changes fall on each of
    // these forms.
    const QByteArray good = stampsReply(QByteArray(kItem) + "," +
                                        R"({"GUID":"cccccccc-0000-4000-8000-000000000003","image":"12.5",)"
                                        R"("isImage":1,"audio":null,"lastUpdate":1700000003})");
    // Whole tokens get past the outer syntax more often than random bytes do. Among them are
    // numbers at the edge of what a double holds, a lone surrogate escape, a byte that is not
    // valid UTF-8, and key names that can produce a duplicate key.
    const QByteArray pieces[] = {"0",
                                 "-0",
                                 "1e-400",
                                 "1.5",
                                 "null",
                                 "true",
                                 "\"",
                                 "\\u0041",
                                 ",",
                                 ":",
                                 "{",
                                 "}",
                                 "[",
                                 "]",
                                 "\"x\"",
                                 "1e308",
                                 "9007199254740993",
                                 " ",
                                 "\"GUID\"",
                                 "\xff",
                                 "\\ud800",
                                 "0.0",
                                 "\"lastUpdate\""};
    // The seed is fixed, so each run breaks the replies in the same way and a failing round can be
    // repeated.
    QRandomGenerator random(20261216);
    int readFromText = 0;
    // Ends after the first round with a failure, since expectAlike only records it and further
    // rounds would bury the text that matters.
    for (int round = 0; round < 4000 && !HasFailure(); ++round) {
        QByteArray text = good;
        // The upper bound of bounded is exclusive: 1 to 3 changes, each made to the result of the
        // one before.
        const int changes = random.bounded(1, 4);
        for (int change = 0; change < changes; ++change) {
            // The text cannot run empty, which would leave no valid position: a change removes at
            // most 7 bytes, three changes at most 21, and the reply is several hundred bytes long.
            const auto at = static_cast<qsizetype>(random.bounded(static_cast<int>(text.size())));
            const QByteArray& piece = pieces[random.bounded(static_cast<int>(std::size(pieces)))];
            switch (random.bounded(4)) {
            case 0:
                // Printable ASCII, codes 32 to 126, so quotes, commas and brackets can come up as
                // well as letters and digits.
                text[at] = static_cast<char>(random.bounded(32, 127));
                break;
            case 1:
                // Near the end of the text fewer bytes may be left than asked for; QByteArray then
                // removes just those.
                text.remove(at, random.bounded(1, 8));
                break;
            case 2:
                text.insert(at, piece);
                break;
            default:
                text.replace(at, random.bounded(1, 4), piece);
                break;
            }
        }
        const Readings readings = readBoth(text);
        readFromText += readings.plain.has_value() ? 1 : 0;
        expectAlike(text, readings);
    }
    // Without this the rounds could pass while comparing nothing, as a declined text counts as
    // alike. If a failure ended the loop early, this count may fall short too; the first failure
    // is then the one to look at.
    EXPECT_GT(readFromText, 100); // the changes that leave an accepted reply are read from the text
}

namespace {} // namespace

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
    // Exact comparison of doubles works here because the fractions .5 and .25 are exact in binary,
    // also when the stamp comes as text.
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

// A GUID that is a text but no UUID costs only its own record: the good folder in the same list is
// still read and nothing is thrown. The folder's rejection is the first of the two, ahead of the
// entry's.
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

// A value of the wrong type or a missing lastUpdate fails the whole reply, unlike a GUID text that
// is no UUID, which drops one record. The texts also mark a difference between fields: a stamp may
// be a decimal text, though not "soon", while a flag given as the text "1" is refused.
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

// A refusal is a result and not an exception: read returns normally, and the caller has to ask
// isRefused before using the stamps.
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
    // U+1F511 takes two UTF-16 units, so the text has a size() of 256. A limit of 128 applied to
    // size() would refuse it, although it holds just 128 characters.
    for (int i = 0; i < 128; ++i) {
        longestWide += QString::fromUcs4(U"\U0001F511", 1);
    }
    // The expected segment is the id in UTF-8 with everything but the unreserved characters
    // percent-encoded: ü is the bytes C3 BC and becomes %C3%BC. The limit applies before encoding,
    // so 128 keys outside the basic plane are accepted although they become 128 × 12 = 1536 bytes.
    // One dot and two dots are refused because a path takes them as steps, whereas three dots are
    // a plain name.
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

// Names and passwords come out as the same Base64 texts that went in; nothing is decoded at this
// stage.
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
    // A null in an optional field such as the colour stays absent, while a null stamp, as for the
    // image below, becomes 0.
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
    // One is the folder with the GUID "no", which is left out. The other is the classGUID "a/b":
    // the entry itself is kept without a folder, but the bad value is still named.
    EXPECT_EQ(changes.rejected.size(), 2);

    EXPECT_THROW(
        ServerChanges::read(json(R"({"data": {"items": [{"GUID": "bbbbbbbb-0000-4000-8000-000000000002",
                                                                   "status": 1, "lastUpdate": 1, "name": 5}]}})")),
        ReplyFormatError);
    // An order must be a whole number; 1.5 is not rounded but fails the whole reply.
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
    // The full text is compared, so spacing, key order and number form all count. The stored type
    // decides the form: the integer 3 is written as 3, the double 1700000000.0 keeps its .0.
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
    // The same row twice, to cover the comma between elements.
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
    // Each search starts where the previous key was found, so a key written before its predecessor
    // is not found there and the order is proved step by step. The opening quote in the pattern
    // keeps "image" from matching inside another key.
    for (const QString& key : expectedKeys) {
        const qsizetype found = text.indexOf("\"" + key + "\":", position);
        ASSERT_GE(found, 0) << key.toStdString();
        position = found;
    }
    // The double keeps its six decimals, and the integer stamp is written without a fraction.
    EXPECT_TRUE(text.contains(R"("image":1700000000.123456,"audio":1700000000,)"));
    EXPECT_TRUE(text.contains(R"("lastUpdate":0,)")); // the service needs a number
    EXPECT_TRUE(items.at(0).toObject().value("classGUID").isNull());
    // The row has no column for the url at all, yet the key must be written with null: for a key
    // that is absent QJsonObject gives an undefined value, and isNull is false for that.
    EXPECT_TRUE(items.at(0).toObject().value("url").isNull());
    EXPECT_EQ(items.at(0).toObject().value("status").toInt(), 2);
}

TEST(UploadJsonTest, StringsSurviveAJsonParser)
{
    const QString tricky = QStringLiteral("quote \" backslash \\ slash / tab \t nl \n cr \r ") + QChar(0x01) +
                           QChar(0x1f) + QStringLiteral(" é 漢字 ") + QString::fromUcs4(U"\U0001F600");
    QString out;
    UploadJson::appendString(out, tricky);
    // appendString writes the surrounding quotes itself; the brackets are added because a
    // QJsonDocument needs an array or an object at the top level.
    const QJsonDocument document = QJsonDocument::fromJson(("[" + out + "]").toUtf8());
    ASSERT_TRUE(document.isArray()) << out.toStdString();
    EXPECT_EQ(document.array().at(0).toString(), tricky);
    // Checked apart from the round trip: JSON requires control characters in a string to be
    // escaped, so the raw character must not appear in the output.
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
    // The limit is 9000000000000 seconds on either side of 1970 and is itself still accepted; one
    // second more is not. It holds for each stamp of an entry, whether given as number or as text,
    // and also for an image stamp whose flag is absent.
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
        // One reply serves both readers, so they are held to the same decision on the same bytes.
        // The "status" is a field of the changes reply; the stamps reader has to pass over it.
        const QByteArray reply = QByteArray(R"({"error_code": 0, "data": {")") + c.list +
                                 R"(": [{"GUID": "AAAAAAAA-0000-4000-8000-000000000001", "status": 1, )" +
                                 c.stamps + "}]}}";
        SCOPED_TRACE(reply.constData());
        const ServerDirectory directory = ServerDirectory::read(json(reply.constData()));
        const ServerChanges changes = ServerChanges::read(json(reply.constData()));
        const qsizetype kept = c.kept ? 1 : 0;
        // Wrapped in a QByteArray to compare the characters; == between two const char* would
        // compare addresses.
        const bool folders = QByteArray(c.list) == "classes";
        EXPECT_EQ(folders ? directory.stamps.folders.size() : directory.stamps.items.size(), kept);
        EXPECT_EQ(folders ? changes.folders.size() : changes.items.size(), kept);
        // With a single record in the reply, kept and rejected add up to 1. ASSERT is used because
        // the first rejection is read below and must exist.
        ASSERT_EQ(directory.stamps.rejected.size(), 1 - kept);
        ASSERT_EQ(changes.rejected.size(), 1 - kept);
        if (!c.kept) {
            EXPECT_TRUE(directory.stamps.rejected.at(0).contains(A));
            EXPECT_TRUE(changes.rejected.at(0).contains(A));
        }
    }
}
