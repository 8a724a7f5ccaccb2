#include "Records.h"

#include "ApiReply.h"
#include "Gzip.h"
#include "Refusal.h"

#include <cmath>
#include <set>

namespace kavira::service {

namespace {
using Json = nlohmann::ordered_json;

constexpr int MaxJsonDepth = 32;
constexpr std::size_t MaxFetchGuids = 200000;
constexpr std::size_t GzipThreshold = 1024;

// Fills the attachment keys of an entry from the files held: stamp and flag 1, or 0 and 0.
void putFileFields(Json& entry, const FileStamps& files)
{
    for (AttachmentKind kind : AttachmentKinds::all) {
        const auto& stamp = files[static_cast<std::size_t>(AttachmentKinds::index(kind))];
        entry[std::string(AttachmentKinds::stampKey(kind))] = stamp ? *stamp : 0.0;
        entry[std::string(AttachmentKinds::flagKey(kind))] = stamp ? 1 : 0;
    }
}

std::vector<std::string> splitGuids(const std::string& list)
{
    std::vector<std::string> guids;
    std::set<std::string> seen;
    std::size_t start = 0;
    while (start <= list.size() && guids.size() < MaxFetchGuids) {
        const auto comma = list.find(',', start);
        const std::string guid =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // A malformed GUID cannot name a stored record: it is simply not found.
        if (AttachmentKinds::isValidGuid(guid) && seen.insert(guid).second) {
            guids.push_back(guid);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return guids;
}
} // namespace

Records::Records(ServiceStore& store, const FileStore& files, DirectoryCache& cache)
    : m_store(store), m_files(files), m_cache(cache)
{}

std::shared_ptr<const CachedDirectory> Records::directory(const Account& account)
{
    if (auto cached = m_cache.find(account.id, account.revision)) {
        return cached;
    }
    const Directory directory = m_store.directory(account.id);
    Json classes = Json::array();
    for (const RecordStamp& folder : directory.folders) {
        classes.push_back(Json{{"GUID", folder.guid}, {"lastUpdate", folder.lastUpdate}});
    }
    Json items = Json::array();
    for (const RecordStamp& item : directory.items) {
        Json entry{{"GUID", item.guid}};
        putFileFields(entry, item.files);
        entry["lastUpdate"] = item.lastUpdate;
        items.push_back(std::move(entry));
    }
    const Json data{
        {"user_guid", account.userGuid}, {"classes", std::move(classes)}, {"items", std::move(items)}};
    auto built = std::make_shared<CachedDirectory>();
    built->revision = directory.revision;
    built->body = ApiReply::accepted(data);
    if (built->body.size() >= GzipThreshold) {
        built->gzipBody = Gzip::compress(built->body);
    }
    m_cache.put(account.id, built);
    return built;
}

Json Records::fetch(const Account& account, const std::string& folderGuids, const std::string& itemGuids)
{
    Json classes = Json::array();
    for (const StoredRecord& folder : m_store.folders(account.id, splitGuids(folderGuids))) {
        classes.push_back(Json::parse(folder.body));
    }
    Json items = Json::array();
    for (const StoredRecord& item : m_store.items(account.id, splitGuids(itemGuids))) {
        Json entry = Json::parse(item.body);
        if (!entry.contains("classGUID")) {
            entry["classGUID"] = nullptr;
        }
        putFileFields(entry, item.files);
        items.push_back(std::move(entry));
    }
    return Json{{"classes", std::move(classes)}, {"items", std::move(items)}};
}

int Records::uploadFolders(const Account& account, const std::string& json)
{
    return m_store.storeFolders(account.id, parseUpload(json, "classes", false));
}

int Records::uploadItems(const Account& account, const std::string& json)
{
    const std::vector<RecordUpload> items = parseUpload(json, "items", true);
    return m_store.storeItems(account.id, items, [&](const std::string& guid, AttachmentKind kind) {
        m_files.remove(account.userGuid, guid, kind);
    });
}

std::vector<RecordUpload> Records::parseUpload(const std::string& json, const std::string& key, bool entries)
{
    const std::string name = "\"" + key + "\"";
    Json document;
    try {
        // Deep nesting is refused while parsing, before it can exhaust the stack later.
        document = Json::parse(json, [&](int depth, Json::parse_event_t, Json&) {
            if (depth > MaxJsonDepth) {
                throw Refusal(ErrorCode::RecordsInvalid, "The " + name + " value is nested too deeply.");
            }
            return true;
        });
    } catch (const nlohmann::json::exception&) {
        throw Refusal(ErrorCode::RecordsInvalid, "The " + name + " value is not valid JSON.");
    }
    if (!document.is_object() || !document.contains(key) || !document[key].is_array()) {
        throw Refusal(ErrorCode::RecordsInvalid,
                      "The " + name + " value must be an object with a " + name + " list.");
    }
    std::vector<RecordUpload> records;
    std::size_t number = 0;
    for (const Json& record : document[key]) {
        ++number;
        const std::string which = "Record " + std::to_string(number) + " of " + name;
        if (!record.is_object()) {
            throw Refusal(ErrorCode::RecordsInvalid, which + " is not an object.");
        }
        const auto guid = record.find("GUID");
        if (guid == record.end() || !guid->is_string() ||
            !AttachmentKinds::isValidGuid(guid->get<std::string>())) {
            throw Refusal(ErrorCode::RecordsInvalid, which + " has no valid \"GUID\".");
        }
        const auto lastUpdate = record.find("lastUpdate");
        if (lastUpdate == record.end() || !lastUpdate->is_number() ||
            !std::isfinite(lastUpdate->get<double>())) {
            throw Refusal(ErrorCode::RecordsInvalid, which + " has no numeric \"lastUpdate\".");
        }
        RecordUpload upload;
        upload.guid = guid->get<std::string>();
        upload.lastUpdate = lastUpdate->get<double>();
        if (entries) {
            const auto folder = record.find("classGUID");
            if (folder != record.end() && !folder->is_null() && !folder->is_string()) {
                throw Refusal(ErrorCode::RecordsInvalid, which + " has a \"classGUID\" that is not a text.");
            }
            for (AttachmentKind kind : AttachmentKinds::all) {
                const auto flag = record.find(std::string(AttachmentKinds::flagKey(kind)));
                if (flag != record.end() && !flag->is_null() && !flag->is_number()) {
                    throw Refusal(ErrorCode::RecordsInvalid, which + " has a \"" +
                                                                 std::string(AttachmentKinds::flagKey(kind)) +
                                                                 "\" that is not a number.");
                }
                upload.keepsAttachment[static_cast<std::size_t>(AttachmentKinds::index(kind))] =
                    flag != record.end() && flag->is_number() && flag->get<double>() > 0;
            }
        }
        upload.body = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        records.push_back(std::move(upload));
    }
    return records;
}

} // namespace kavira::service
