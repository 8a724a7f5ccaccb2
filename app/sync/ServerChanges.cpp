/*
 * Turns the body of a records reply into typed folder and entry lists. The envelope is read first,
 * then the folders, then the entries, and a record goes through the field readers before its GUID
 * and stamps are judged. Two kinds of trouble are kept apart: a wrong shape or type throws and
 * discards the whole reply, while a well-typed value the vault cannot use costs one record, or one
 * folder link, and leaves a message in rejected.
 */
#include "sync/ServerChanges.h"

#include "attachments/AttachmentStore.h"
#include "server/ReplyFormatError.h"
#include "store/VaultTime.h"
#include "sync/ReplyFields.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kavira {

namespace {

using namespace replyfields;

// A null or a number in the list throws as well; it is not passed over, so one such element
// refuses the whole reply.
QJsonObject elementAt(const QJsonArray& array, qsizetype index, const char* list)
{
    const QJsonValue value = array.at(index);
    if (!value.isObject()) {
        throw ReplyFormatError(std::string("an element of \"") + list + "\" is not an object");
    }
    return value.toObject();
}

// Settles only that a GUID text is present. Whether it is a UUID is left to the caller, which can
// then skip the record without throwing.
QString requiredGuid(const QJsonObject& record, const char* list)
{
    const std::optional<QString> guid = optionalText(record, QStringLiteral("GUID"));
    if (!guid) {
        throw ReplyFormatError(std::string("a record of \"") + list + "\" has no \"GUID\"");
    }
    return *guid;
}

// The quoted text comes from the reply and can have any length, so it is cut to 64 code units.
// Both values go into one arg() call, so a "%1" inside the server's text is not itself replaced.
QString notAUuid(const char* what, const QString& text)
{
    return QStringLiteral("server %1 \"%2\" is not a UUID; skipped").arg(QLatin1String(what), text.left(64));
}

// Stored, a stamp that is no time would make every listing of its row, and so its folder, fail.
QString notATime(const char* what, const QString& guid)
{
    return QStringLiteral("server %1 %2 has a stamp that is not a time; skipped")
        .arg(QLatin1String(what), guid);
}

} // namespace

ServerChanges ServerChanges::read(const QJsonValue& body)
{
    ServerChanges changes;
    // Fills only the ApiResponse part; the lists stay empty, and are returned so when the reply
    // carries no data.
    static_cast<ApiResponse&>(changes) = ApiResponse::read(body);
    if (!changes.data) {
        return changes;
    }
    const QJsonObject& data = *changes.data;

    const QJsonArray classes = optionalArray(data, QStringLiteral("classes"));
    for (qsizetype i = 0; i < classes.size(); ++i) {
        const QJsonObject record = elementAt(classes, i, "classes");
        ServerFolder folder;
        folder.guid = requiredGuid(record, "classes");
        folder.name = optionalText(record, QStringLiteral("name"));
        folder.order = optionalInteger(record, QStringLiteral("order"));
        folder.color = optionalText(record, QStringLiteral("color"));
        folder.icon = optionalText(record, QStringLiteral("icon"));
        folder.status = requiredInteger(record, QStringLiteral("status"));
        folder.lastUpdate = requiredNumber(record, QStringLiteral("lastUpdate"));
        // Tested after the fields are read, so a field of the wrong type throws even in a record
        // that would be skipped here.
        if (!AttachmentStore::isGuid(folder.guid)) {
            changes.rejected.append(notAUuid("folder GUID", folder.guid));
            continue;
        }
        // The message quotes the GUID uncut, which relies on the UUID test above having passed.
        if (!isTime(folder.lastUpdate)) {
            changes.rejected.append(notATime("folder", folder.guid));
            continue;
        }
        changes.folders.append(std::move(folder));
    }

    const QJsonArray items = optionalArray(data, QStringLiteral("items"));
    changes.items.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject record = elementAt(items, i, "items");
        ServerItem item;
        item.guid = requiredGuid(record, "items");
        item.classGuid = optionalText(record, QStringLiteral("classGUID"));
        item.name = optionalText(record, QStringLiteral("name"));
        item.order = optionalInteger(record, QStringLiteral("order"));
        item.color = optionalText(record, QStringLiteral("color"));
        item.icon = optionalText(record, QStringLiteral("icon"));
        item.loginName = optionalText(record, QStringLiteral("loginName"));
        item.password = optionalText(record, QStringLiteral("password"));
        item.url = optionalText(record, QStringLiteral("url"));
        item.other1 = optionalText(record, QStringLiteral("other1"));
        item.other2 = optionalText(record, QStringLiteral("other2"));
        item.other3 = optionalText(record, QStringLiteral("other3"));
        // Attachment stamps may be numeric text or missing, but lastUpdate may not: "12.5" under
        // "image" reads as 12.5, under "lastUpdate" it throws.
        item.image = stamp(record, QStringLiteral("image"));
        item.audio = stamp(record, QStringLiteral("audio"));
        item.photo = stamp(record, QStringLiteral("photo"));
        item.isImage = static_cast<int>(optionalInteger(record, QStringLiteral("isImage")).value_or(0));
        item.isAudio = static_cast<int>(optionalInteger(record, QStringLiteral("isAudio")).value_or(0));
        item.isPhoto = static_cast<int>(optionalInteger(record, QStringLiteral("isPhoto")).value_or(0));
        item.status = requiredInteger(record, QStringLiteral("status"));
        item.lastUpdate = requiredNumber(record, QStringLiteral("lastUpdate"));
        if (!AttachmentStore::isGuid(item.guid)) {
            changes.rejected.append(notAUuid("entry GUID", item.guid));
            continue;
        }
        // One unusable stamp among the four drops the whole entry, not just that attachment.
        if (!isTime(item.lastUpdate) || !isTime(item.image) || !isTime(item.audio) || !isTime(item.photo)) {
            changes.rejected.append(notATime("entry", item.guid));
            continue;
        }
        // Only the link is cleared: an entry with the classGUID "abc" adds one message and is
        // still appended, without a folder. Coming after both skips, this adds no second message
        // for an entry already left out.
        if (item.classGuid && !AttachmentStore::isGuid(*item.classGuid)) {
            changes.rejected.append(notAUuid("folder GUID of an entry", *item.classGuid));
            item.classGuid.reset();
        }
        changes.items.append(std::move(item));
    }
    return changes;
}

} // namespace kavira
