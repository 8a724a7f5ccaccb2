/*
 * Answers an account's record reads and takes in its uploads. The directory reply is cached under
 * the account's revision, while fetch builds its reply anew from the stored JSON and the stamps of
 * the files held. An upload is parsed in full before the store sees it, then stored under the byte
 * quota. For entries, the attachment store is told afterwards which files the storing dropped.
 */
#include "Records.h"

#include "ApiReply.h"
#include "RecordUploadParser.h"
#include "Refusal.h"
#include "StampListing.h"

#include <cmath>
#include <set>

namespace kavira::service {

namespace {
using Json = nlohmann::ordered_json;

// Counts the distinct valid GUIDs taken from one list; once that many are collected, the rest of
// the list is ignored.
constexpr std::size_t MaxFetchGuids = 200000;

// Fills the attachment keys of an entry from the files held: stamp and flag 1, or 0 and 0.
void putFileFields(Json& entry, const FileStamps& files)
{
    for (AttachmentKind kind : AttachmentKinds::all) {
        const auto& stamp = files[static_cast<std::size_t>(AttachmentKinds::index(kind))];
        entry[std::string(AttachmentKinds::stampKey(kind))] = stamp ? *stamp : 0.0;
        entry[std::string(AttachmentKinds::flagKey(kind))] = stamp ? 1 : 0;
    }
}

// Keeps the order of first appearance and drops repeats: for valid GUIDs A and B, "A,B,A" gives A,
// B. After a trailing comma start equals list.size(), where substr still yields an empty string
// instead of throwing.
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

Refusal quotaRefusal(std::uint64_t quota)
{
    return Refusal(ErrorCode::QuotaExceeded,
                   "This account's storage of " + std::to_string(quota) +
                       " bytes is full. Remove attachments or entries to make room.");
}
} // namespace

Records::Records(ServiceStore& store, AttachmentStore& attachments, DirectoryCache& cache,
                 std::uint64_t maxAccountBytes)
    : m_store(store), m_attachments(attachments), m_cache(cache), m_maxAccountBytes(maxAccountBytes)
{}

std::shared_ptr<const CachedDirectory> Records::directory(const Account& account)
{
    // A newer revision misses here, so a change to the account leads to a rebuilt reply.
    if (auto cached = m_cache.find(account.id, account.revision)) {
        return cached;
    }
    auto listing = std::make_unique<StampListing>(account.userGuid, m_store.directory(account.id));
    // The reply must be made before put takes the listing over, since the pointer is null after
    // the move.
    auto built = DirectoryCache::replyOf(*listing);
    m_cache.put(account.id, built, std::move(listing));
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
        // Overwrites whatever stamps and flags the client once sent in the body.
        putFileFields(entry, item.files);
        items.push_back(std::move(entry));
    }
    return Json{{"classes", std::move(classes)}, {"items", std::move(items)}};
}

int Records::uploadFolders(const Account& account, const std::string& json)
{
    // Parsing stays outside the try block: its Refusal goes to the caller unchanged, and only the
    // store's quota exception is translated.
    const std::vector<RecordUpload> folders = RecordUploadParser::parse(json, "classes", false);
    try {
        return m_store.storeFolders(account.id, folders, m_maxAccountBytes);
    } catch (const QuotaExceeded&) {
        throw quotaRefusal(m_maxAccountBytes);
    }
}

int Records::uploadItems(const Account& account, const std::string& json)
{
    const std::vector<RecordUpload> items = RecordUploadParser::parse(json, "items", true);
    std::vector<DroppedFile> dropped;
    int stored = 0;
    try {
        stored = m_store.storeItems(account.id, items, m_maxAccountBytes, dropped);
    } catch (const QuotaExceeded&) {
        throw quotaRefusal(m_maxAccountBytes);
    }
    // Reached only when storing succeeded, so an upload over the quota leaves the attachment store
    // untouched.
    m_attachments.dropped(account, dropped);
    return stored;
}

} // namespace kavira::service
