#include "sync/ServerDirectory.h"

#include "attachments/AttachmentStore.h"
#include "server/ReplyFormatError.h"
#include "store/VaultTime.h"
#include "sync/ReplyFields.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <initializer_list>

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

// The GUID of a record, or nothing (with a message in rejected) when it is not a UUID.
std::optional<QString> guidOf(const QJsonObject& record, const char* list, QStringList& rejected)
{
    const std::optional<QString> guid = replyfields::optionalText(record, QStringLiteral("GUID"));
    if (!guid) {
        throw ReplyFormatError(std::string("a record of \"") + list + "\" has no \"GUID\"");
    }
    if (!AttachmentStore::isGuid(*guid)) {
        rejected.append(QStringLiteral("server %1 GUID \"%2\" is not a UUID; skipped")
                            .arg(QLatin1String(list), guid->left(64)));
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

} // namespace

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
