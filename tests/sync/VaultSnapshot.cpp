/*
 * Turns a machine's vault database and the sync service's replies into the same kind of snapshot,
 * so that the tests can compare copies of a vault record by record. Both readers key each record
 * by GUID, bring its values to one common form through the canonical overloads, and attach flag,
 * stamp and file bytes for an entry's three attachments. The service side goes through the account
 * currently held in AppState, while the vault side needs only its two paths. The comparison then
 * lists, as text, where two snapshots disagree.
 */
#include "VaultSnapshot.h"

#include "VaultFixture.h"
#include "server/ApiTransport.h"
#include "session/AppState.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <stdexcept>

namespace kavira::test {

namespace {

// These names serve as column aliases in the SQL and as keys in the service's JSON, so a name
// changed here must change in the query too, or the vault side reads as null.
const QStringList kFolderFields = {"GUID", "name", "order", "color", "icon", "status", "lastUpdate"};
const QStringList kItemFields = {"classGUID", "GUID", "name",   "order",  "color",  "icon",   "loginName",
                                 "password",  "url",  "other1", "other2", "other3", "status", "lastUpdate"};
// This list and the two below run in parallel: index 1 ties the file suffix _a.l to the flag
// isAudio and the stamp audio. Reordering one alone would pair a file with another attachment's
// flag.
const QStringList kSuffixes = {"_i.l", "_a.l", "_p.l"};
const QStringList kFlagKeys = {"isImage", "isAudio", "isPhoto"};
const QStringList kStampKeys = {"image", "audio", "photo"};

// Numbers all become doubles, so a status of 1 read from SQLite as an integer equals the 1 that
// JSON delivers as a double. Null becomes an invalid QVariant, which stays distinct from an empty
// string.
QVariant canonical(const QVariant& value)
{
    if (value.isNull() || !value.isValid()) {
        return QVariant();
    }
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return QVariant(value.toDouble());
    default:
        return QVariant(value.toString());
    }
}

QVariant canonical(const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined()) {
        return QVariant();
    }
    if (value.isDouble()) {
        return QVariant(value.toDouble());
    }
    return QVariant(value.toString());
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened distinct from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Throws when the request failed or the reply has no data object, so a broken reply cannot pass
// for an empty vault.
QJsonObject dataOf(const TransportResult& result, const char* what)
{
    if (!result.ok || !result.body.isObject() || !result.body.toObject().value("data").isObject()) {
        throw std::runtime_error(std::string(what) + " failed");
    }
    return result.body.toObject().value("data").toObject();
}

// Needs a current user and an account token in AppState, since both are dereferenced unchecked.
QJsonObject stampsReply()
{
    const AppState& state = AppState::instance();
    RequestParams params{{"email", state.currentUser()->userName()}, {"token", *state.accountToken()}};
    return dataOf(run(ApiTransport::sendSigned("v2/api/apps/dataBase", params)), "dataBase");
}

} // namespace

VaultSnapshot snapshotOfVault(const QString& databasePath, const QString& userDirectory)
{
    VaultSnapshot snapshot;
    RawDb db(databasePath);
    // No status filter, so trashed and deleted records are part of the snapshot as well.
    for (const QVariantMap& row : db.rows(
             "SELECT PassClassGUID AS GUID, PassClassName AS name, PassClassOrder AS 'order', PassClassColor "
             "AS color, PassClassIcon AS icon, Status AS status, PassClassLastUpdate AS lastUpdate FROM "
             "PassClass")) {
        RecordCopy copy;
        copy.folder = true;
        for (const QString& key : kFolderFields) {
            copy.fields.insert(key, canonical(row.value(key)));
        }
        snapshot.insert(row.value("GUID").toString(), copy);
    }
    // Local row ids differ between machines, so the folder is given by its GUID. The left join
    // keeps entries that match no folder row; their classGUID is null.
    for (const QVariantMap& row : db.rows(
             "SELECT PassClass.PassClassGUID AS classGUID, PassItemGUID AS GUID, PassItemName AS name, "
             "PassItemOrder AS 'order', PassItemColor AS color, PassItemIcon AS icon, PassItemLoginName AS "
             "loginName, PassItemPassword AS password, PassItemURL AS url, PassItemOther1 AS other1, "
             "PassItemOther2 AS other2, PassItemOther3 AS other3, PassItem.Status AS status, "
             "PassItemLastUpdate AS lastUpdate, PassItemIsImage AS isImage, PassItemIsAudio AS isAudio, "
             "PassItemIsPhoto AS isPhoto, PassItemImage AS image, PassItemAudio AS audio, PassItemPhoto AS "
             "photo FROM PassItem LEFT JOIN PassClass ON PassClass.PassClassID = PassItem.PassItemClassID")) {
        RecordCopy copy;
        const QString guid = row.value("GUID").toString();
        for (const QString& key : kItemFields) {
            copy.fields.insert(key, canonical(row.value(key)));
        }
        for (int k = 0; k < 3; ++k) {
            AttachmentCopy attachment;
            attachment.flag = row.value(kFlagKeys[k]).toInt();
            // Without a positive flag, stamp and bytes keep their defaults, so a leftover stamp or
            // file does not count as a difference.
            if (attachment.flag > 0) {
                attachment.stamp = row.value(kStampKeys[k]).toDouble();
                attachment.bytes = fileBytes(userDirectory + "/" + guid + kSuffixes[k]);
            }
            copy.attachments.insert(kSuffixes[k], attachment);
        }
        snapshot.insert(guid, copy);
    }
    return snapshot;
}

QString serviceUserGuid()
{
    return stampsReply().value("user_guid").toString();
}

// Takes two requests: the first yields the GUIDs the service knows, the second fetches those
// records by comma-joined lists. File bytes come from heldFiles, keyed by GUID plus suffix.
// userGuid may be null.
VaultSnapshot snapshotOfService(const QMap<QString, QByteArray>& heldFiles, QString* userGuid)
{
    const QJsonObject stamps = stampsReply();
    if (userGuid) {
        *userGuid = stamps.value("user_guid").toString();
    }
    QStringList folders;
    for (const QJsonValue& folder : stamps.value("classes").toArray()) {
        folders.append(folder.toObject().value("GUID").toString());
    }
    QStringList items;
    for (const QJsonValue& item : stamps.value("items").toArray()) {
        items.append(item.toObject().value("GUID").toString());
    }
    const AppState& state = AppState::instance();
    RequestParams params{{"email", state.currentUser()->userName()},
                         {"token", *state.accountToken()},
                         {"classes", folders.join(',')},
                         {"items", items.join(',')}};
    const QJsonObject data = dataOf(run(ApiTransport::sendSigned("v2/api/apps/data", params)), "data");

    VaultSnapshot snapshot;
    for (const QJsonValue& value : data.value("classes").toArray()) {
        const QJsonObject record = value.toObject();
        RecordCopy copy;
        copy.folder = true;
        for (const QString& key : kFolderFields) {
            copy.fields.insert(key, canonical(record.value(key)));
        }
        snapshot.insert(record.value("GUID").toString(), copy);
    }
    for (const QJsonValue& value : data.value("items").toArray()) {
        const QJsonObject record = value.toObject();
        const QString guid = record.value("GUID").toString();
        RecordCopy copy;
        for (const QString& key : kItemFields) {
            copy.fields.insert(key, canonical(record.value(key)));
        }
        for (int k = 0; k < 3; ++k) {
            AttachmentCopy attachment;
            attachment.flag = record.value(kFlagKeys[k]).toInt();
            if (attachment.flag > 0) {
                attachment.stamp = record.value(kStampKeys[k]).toDouble();
                attachment.bytes = heldFiles.value(guid + kSuffixes[k], "<missing>");
            }
            copy.attachments.insert(kSuffixes[k], attachment);
        }
        snapshot.insert(guid, copy);
    }
    return snapshot;
}

// Gives an empty string when nothing differs, which lets callers join several results and test for
// "". Fields and attachments are walked from the expected side only; that suffices because both
// readers fill the same keys.
QString differences(const VaultSnapshot& expected, const VaultSnapshot& actual, const QString& expectedName,
                    const QString& actualName)
{
    QStringList lines;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key())) {
            lines.append(QStringLiteral("%1 missing on %2").arg(it.key(), actualName));
            continue;
        }
        const RecordCopy& other = actual.value(it.key());
        for (auto field = it->fields.cbegin(); field != it->fields.cend(); ++field) {
            const QVariant theirs = other.fields.value(field.key());
            if (theirs != field.value()) {
                // One arg call fills all places in a single pass, so a percent sign inside a
                // stored value is not taken for a place marker.
                lines.append(QStringLiteral("%1.%2: %3=%4 %5=%6")
                                 .arg(it.key(), field.key(), expectedName, field.value().toString(),
                                      actualName, theirs.toString()));
            }
        }
        for (auto file = it->attachments.cbegin(); file != it->attachments.cend(); ++file) {
            const AttachmentCopy theirs = other.attachments.value(file.key());
            if (!(theirs == file.value())) {
                lines.append(
                    QStringLiteral("%1%2: %3 flag %4 stamp %5 (%6 bytes), %7 flag %8 stamp %9 (%10 bytes)")
                        .arg(it.key(), file.key(), expectedName)
                        .arg(file->flag)
                        .arg(file->stamp, 0, 'f', 6)
                        .arg(file->bytes.size())
                        .arg(actualName)
                        .arg(theirs.flag)
                        .arg(theirs.stamp, 0, 'f', 6)
                        .arg(theirs.bytes.size()));
            }
        }
    }
    // The first loop cannot see records that exist only in actual; this one reports them.
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key())) {
            lines.append(QStringLiteral("%1 only on %2").arg(it.key(), actualName));
        }
    }
    return lines.join('\n');
}

} // namespace kavira::test
