#include "sync/ServerDirectory.h"

#include "attachments/AttachmentStore.h"
#include "server/ReplyFormatError.h"
#include "store/VaultTime.h"
#include "sync/ReplyFields.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <simdjson.h>
#include <string_view>

namespace kavira {

namespace {

QJsonObject elementAt(const QJsonArray& array, qsizetype index, const char* list)
{
    const QJsonValue value = array.at(index);
    if (!value.isObject()) {
        throw ReplyFormatError(std::string("an element of \"") + list + "\" is not an object");
    }
    return value.toObject();
}

// Whether a record's GUID is a UUID; otherwise it is named in rejected.
bool keptGuid(const QString& guid, const char* list, QStringList& rejected)
{
    if (AttachmentStore::isGuid(guid)) {
        return true;
    }
    rejected.append(QStringLiteral("server %1 GUID \"%2\" is not a UUID; skipped")
                        .arg(QLatin1String(list), guid.left(64)));
    return false;
}

// The GUID of a record, or nothing (with a message in rejected) when it is not a UUID.
std::optional<QString> guidOf(const QJsonObject& record, const char* list, QStringList& rejected)
{
    const std::optional<QString> guid = replyfields::optionalText(record, QStringLiteral("GUID"));
    if (!guid) {
        throw ReplyFormatError(std::string("a record of \"") + list + "\" has no \"GUID\"");
    }
    if (!keptGuid(*guid, list, rejected)) {
        return std::nullopt;
    }
    return guid;
}

// A record whose stamps are not all times is left out as the records reply leaves it out, so that
// a pass does not ask for it again and again.
bool stampsAreTimes(std::initializer_list<double> stamps, const QString& guid, const char* list,
                    QStringList& rejected)
{
    for (double stamp : stamps) {
        if (!isTime(stamp)) {
            rejected.append(QStringLiteral("server %1 %2 has a stamp that is not a time; skipped")
                                .arg(QLatin1String(list), guid));
            return false;
        }
    }
    return true;
}

int flagOf(const QJsonObject& record, const QString& key)
{
    return static_cast<int>(replyfields::optionalInteger(record, key).value_or(0));
}

// The plain reader: the text of an accepted reply of the usual shape, read in one go with simdjson's
// On-Demand parser straight into the stamps. Wherever the text is not that plain shape, or where
// simdjson and Qt's decoding (which the full reader reads) could see a value differently, it declines
// and the full reader decides. So whatever it reads, the full reader reads alike; it only reads
// faster (a 50,000-entry reply in a few milliseconds instead of a QJsonDocument and its objects).
namespace plain {

using namespace simdjson;

// Thrown inside, never out of readPlain.
struct Declined
{
};

[[noreturn]] void decline()
{
    throw Declined{};
}

template <class T> T take(simdjson_result<T>&& result)
{
    T value;
    if (std::move(result).get(value) != SUCCESS) {
        decline();
    }
    return value;
}

// A number as Qt decodes it. Declined: a literal with a digit other than 0 that simdjson rounds to
// zero (Qt refuses the whole reply), and a negative zero (Qt reads "-0" as 0). A number too large
// for a double is an error in both.
double number(ondemand::value& value)
{
    const std::string_view literal = value.raw_json_token();
    const double number = take(value.get_double());
    if (number == 0) {
        if (std::signbit(number)) {
            decline();
        }
        for (const char c : literal) {
            if (c == 'e' || c == 'E') {
                break;
            }
            if (c >= '1' && c <= '9') {
                decline();
            }
        }
    }
    return number;
}

ondemand::json_type typeOf(ondemand::value& value)
{
    return take(value.type());
}

bool isNull(ondemand::value& value)
{
    if (typeOf(value) != ondemand::json_type::null) {
        return false;
    }
    if (!take(value.is_null())) {
        decline(); // "nul", "nulx": not JSON
    }
    return true;
}

QString text(ondemand::value& value)
{
    const std::string_view bytes = take(value.get_string());
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A value under a key the full reader does not look at: only checked to be JSON, as Qt checks it.
void check(ondemand::value value, int depth)
{
    if (depth > 64) {
        decline();
    }
    switch (typeOf(value)) {
    case ondemand::json_type::object:
        for (auto member : take(value.get_object())) {
            ondemand::field field = take(std::move(member));
            take(field.unescaped_key());
            check(field.value(), depth + 1);
        }
        break;
    case ondemand::json_type::array:
        for (auto element : take(value.get_array())) {
            check(take(std::move(element)), depth + 1);
        }
        break;
    case ondemand::json_type::number:
        number(value);
        break;
    case ondemand::json_type::string:
        take(value.get_string());
        break;
    case ondemand::json_type::boolean:
        take(value.get_bool());
        break;
    case ondemand::json_type::null:
        isNull(value);
        break;
    }
}

// replyfields::requiredNumber
double requiredNumber(ondemand::value& value)
{
    if (typeOf(value) != ondemand::json_type::number) {
        decline();
    }
    return number(value);
}

// replyfields::stamp
double stampValue(ondemand::value& value)
{
    if (isNull(value)) {
        return 0;
    }
    if (typeOf(value) == ondemand::json_type::number) {
        return number(value);
    }
    if (typeOf(value) != ondemand::json_type::string) {
        decline();
    }
    bool ok = false;
    const double parsed = text(value).toDouble(&ok);
    if (!ok || !std::isfinite(parsed)) {
        decline();
    }
    return parsed;
}

// flagOf: replyfields::optionalInteger, absent or null as 0.
int flag(ondemand::value& value)
{
    if (isNull(value)) {
        return 0;
    }
    const double whole = requiredNumber(value);
    if (std::trunc(whole) != whole || std::fabs(whole) > 9007199254740992.0) {
        decline();
    }
    return static_cast<int>(static_cast<qint64>(whole));
}

// replyfields::optionalText
std::optional<QString> optionalText(ondemand::value& value)
{
    if (isNull(value)) {
        return std::nullopt;
    }
    if (typeOf(value) != ondemand::json_type::string) {
        decline();
    }
    return text(value);
}

// The keys of one object that are read: each at most once (Qt keeps the last of several, so a
// repeated key is left to it).
class Keys
{
public:
    // The index of key in names, or -1 for a key not read; a second sight of a name declines.
    template <std::size_t N> int find(std::string_view key, const std::array<std::string_view, N>& names)
    {
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i] == key) {
                if (m_seen & (1u << i)) {
                    decline();
                }
                m_seen |= 1u << i;
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    bool seen(int index) const { return (m_seen & (1u << index)) != 0; }

private:
    unsigned m_seen = 0;
};

constexpr std::array<std::string_view, 2> kFolderKeys{"GUID", "lastUpdate"};

void readFolder(ondemand::value element, SyncStamps& stamps, QStringList& rejected)
{
    if (typeOf(element) != ondemand::json_type::object) {
        decline();
    }
    Keys keys;
    std::optional<QString> guid;
    double lastUpdate = 0;
    for (auto member : take(element.get_object())) {
        ondemand::field field = take(std::move(member));
        const std::string_view key = take(field.unescaped_key());
        ondemand::value value = field.value();
        switch (keys.find(key, kFolderKeys)) {
        case 0:
            guid = optionalText(value);
            break;
        case 1:
            lastUpdate = requiredNumber(value);
            break;
        default:
            check(value, 0);
        }
    }
    if (!guid || !keys.seen(1)) {
        decline(); // the full reader names what is missing
    }
    if (keptGuid(*guid, "classes", rejected) && stampsAreTimes({lastUpdate}, *guid, "classes", rejected)) {
        stamps.folders.append(FolderStamp{std::move(*guid), lastUpdate});
    }
}

constexpr std::array<std::string_view, 8> kItemKeys{"GUID",    "image",   "audio",   "photo",
                                                    "isImage", "isAudio", "isPhoto", "lastUpdate"};

void readItem(ondemand::value element, SyncStamps& stamps, QStringList& rejected)
{
    if (typeOf(element) != ondemand::json_type::object) {
        decline();
    }
    Keys keys;
    std::optional<QString> guid;
    ItemStamp stamp;
    for (auto member : take(element.get_object())) {
        ondemand::field field = take(std::move(member));
        const std::string_view key = take(field.unescaped_key());
        ondemand::value value = field.value();
        switch (keys.find(key, kItemKeys)) {
        case 0:
            guid = optionalText(value);
            break;
        case 1:
            stamp.image = stampValue(value);
            break;
        case 2:
            stamp.audio = stampValue(value);
            break;
        case 3:
            stamp.photo = stampValue(value);
            break;
        case 4:
            stamp.isImage = flag(value);
            break;
        case 5:
            stamp.isAudio = flag(value);
            break;
        case 6:
            stamp.isPhoto = flag(value);
            break;
        case 7:
            stamp.lastUpdate = requiredNumber(value);
            break;
        default:
            check(value, 0);
        }
    }
    if (!guid || !keys.seen(7)) {
        decline();
    }
    if (keptGuid(*guid, "items", rejected) &&
        stampsAreTimes({stamp.lastUpdate, stamp.image, stamp.audio, stamp.photo}, *guid, "items", rejected)) {
        stamp.guid = std::move(*guid);
        stamps.items.append(std::move(stamp));
    }
}

// "classes" or "items": an array, or null for none.
template <class Read> void readList(ondemand::value& value, Read read)
{
    if (isNull(value)) {
        return;
    }
    if (typeOf(value) != ondemand::json_type::array) {
        decline();
    }
    for (auto element : take(value.get_array())) {
        read(take(std::move(element)));
    }
}

constexpr std::array<std::string_view, 3> kDataKeys{"user_guid", "classes", "items"};

void readData(ondemand::value& data, ServerDirectory& directory)
{
    if (typeOf(data) != ondemand::json_type::object) {
        decline();
    }
    // The folders' messages come before the entries' whatever the order of the keys.
    QStringList folderRejected;
    QStringList itemRejected;
    Keys keys;
    for (auto member : take(data.get_object())) {
        ondemand::field field = take(std::move(member));
        const std::string_view key = take(field.unescaped_key());
        ondemand::value value = field.value();
        switch (keys.find(key, kDataKeys)) {
        case 0:
            directory.userGuid = optionalText(value);
            break;
        case 1:
            readList(value, [&](ondemand::value element) {
                readFolder(std::move(element), directory.stamps, folderRejected);
            });
            break;
        case 2:
            readList(value, [&](ondemand::value element) {
                readItem(std::move(element), directory.stamps, itemRejected);
            });
            break;
        default:
            check(value, 0);
        }
    }
    directory.stamps.rejected = folderRejected + itemRejected;
}

constexpr std::array<std::string_view, 3> kEnvelopeKeys{"error_code", "error_message", "data"};

// The parser and the padded copy of the text are kept from one reply to the next (per thread): their
// buffers (about six times the text) are then in memory already. Filling freshly mapped pages cost
// more than the reading itself (here 45 ms against 3 ms at 50,000 entries).
struct Buffers
{
    ondemand::parser parser;
    std::unique_ptr<char[]> text;
    std::size_t capacity = 0;
};

ServerDirectory read(QByteArrayView json)
{
    thread_local Buffers buffers;
    const auto size = static_cast<std::size_t>(json.size());
    if (buffers.capacity < size + SIMDJSON_PADDING) {
        buffers.capacity = size + size / 4 + SIMDJSON_PADDING;
        buffers.text = std::make_unique<char[]>(buffers.capacity); // zeroed: the padding is read
    }
    std::memcpy(buffers.text.get(), json.data(), size);
    std::memset(buffers.text.get() + size, 0, SIMDJSON_PADDING);
    ondemand::document document =
        take(buffers.parser.iterate(padded_string_view(buffers.text.get(), size, buffers.capacity)));
    ondemand::object root = take(document.get_object());
    ServerDirectory directory;
    Keys keys;
    for (auto member : root) {
        ondemand::field field = take(std::move(member));
        const std::string_view key = take(field.unescaped_key());
        ondemand::value value = field.value();
        switch (keys.find(key, kEnvelopeKeys)) {
        case 0:
            // Accepted replies only: a refusal is short, and the full reader reads it.
            if (typeOf(value) != ondemand::json_type::number || number(value) != 0) {
                decline();
            }
            directory.errorCode = 0;
            break;
        case 1:
            directory.errorMessage = optionalText(value);
            break;
        case 2:
            readData(value, directory);
            directory.data = QJsonObject(); // read into userGuid and stamps
            break;
        default:
            check(value, 0);
        }
    }
    if (!keys.seen(0) || !keys.seen(2)) {
        decline();
    }
    // Nothing may follow the object.
    if (document.current_location().error() != OUT_OF_BOUNDS) {
        decline();
    }
    return directory;
}

} // namespace plain

} // namespace

std::optional<ServerDirectory> ServerDirectory::readPlain(QByteArrayView json)
{
    try {
        return plain::read(json);
    } catch (const plain::Declined&) {
        return std::nullopt;
    }
}

std::optional<QByteArray> ServerDirectory::addressSegment(const QString& userGuid)
{
    if (userGuid.isEmpty() || userGuid == QLatin1String(".") || userGuid == QLatin1String("..")) {
        return std::nullopt;
    }
    qsizetype characters = 0;
    for (qsizetype i = 0; i < userGuid.size(); ++i) {
        const QChar c = userGuid.at(i);
        if (c.isHighSurrogate() && i + 1 < userGuid.size() && userGuid.at(i + 1).isLowSurrogate()) {
            ++i; // one character in two code units
        } else if (c.isSurrogate()) {
            return std::nullopt; // no text: it has no UTF-8 form
        } else if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) {
            return std::nullopt;
        }
        if (++characters > kMaxAccountIdLength) {
            return std::nullopt;
        }
    }
    return QUrl::toPercentEncoding(userGuid);
}

ServerDirectory ServerDirectory::read(const QJsonValue& body)
{
    ServerDirectory directory;
    static_cast<ApiResponse&>(directory) = ApiResponse::read(body);
    if (!directory.data) {
        return directory;
    }
    const QJsonObject& data = *directory.data;
    directory.userGuid = replyfields::optionalText(data, QStringLiteral("user_guid"));

    const QJsonArray classes = replyfields::optionalArray(data, QStringLiteral("classes"));
    directory.stamps.folders.reserve(classes.size());
    for (qsizetype i = 0; i < classes.size(); ++i) {
        const QJsonObject record = elementAt(classes, i, "classes");
        const std::optional<QString> guid = guidOf(record, "classes", directory.stamps.rejected);
        const double lastUpdate = replyfields::requiredNumber(record, QStringLiteral("lastUpdate"));
        if (guid && stampsAreTimes({lastUpdate}, *guid, "classes", directory.stamps.rejected)) {
            directory.stamps.folders.append(FolderStamp{*guid, lastUpdate});
        }
    }

    const QJsonArray items = replyfields::optionalArray(data, QStringLiteral("items"));
    directory.stamps.items.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject record = elementAt(items, i, "items");
        const std::optional<QString> guid = guidOf(record, "items", directory.stamps.rejected);
        ItemStamp stamp;
        stamp.image = replyfields::stamp(record, QStringLiteral("image"));
        stamp.audio = replyfields::stamp(record, QStringLiteral("audio"));
        stamp.photo = replyfields::stamp(record, QStringLiteral("photo"));
        stamp.isImage = flagOf(record, QStringLiteral("isImage"));
        stamp.isAudio = flagOf(record, QStringLiteral("isAudio"));
        stamp.isPhoto = flagOf(record, QStringLiteral("isPhoto"));
        stamp.lastUpdate = replyfields::requiredNumber(record, QStringLiteral("lastUpdate"));
        if (guid && stampsAreTimes({stamp.lastUpdate, stamp.image, stamp.audio, stamp.photo}, *guid, "items",
                                   directory.stamps.rejected)) {
            stamp.guid = *guid;
            directory.stamps.items.append(std::move(stamp));
        }
    }
    return directory;
}

} // namespace kavira
