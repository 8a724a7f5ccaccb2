#pragma once

#include "AttachmentStore.h"
#include "DirectoryCache.h"
#include "ServiceStore.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace kavira::service {

// Folders and entries of an account as the synchronisation exchanges them. Records are kept as the
// client sent them (secret fields are ciphertext); only GUID, lastUpdate and the attachment flags are
// read. The attachment stamps and flags the replies give come from the files actually held.
class Records
{
public:
    Records(ServiceStore& store, AttachmentStore& attachments, DirectoryCache& cache,
            std::uint64_t maxAccountBytes);

    // The whole "dataBase" reply (envelope included) for the account's current revision.
    std::shared_ptr<const CachedDirectory> directory(const Account& account);
    // "data": the stored records of the requested GUIDs (comma-separated lists) of this account only.
    nlohmann::ordered_json fetch(const Account& account, const std::string& folderGuids,
                                 const std::string& itemGuids);
    // "dataClassUpload" / "dataItemUpload": the number of records stored. Throws Refusal for malformed
    // JSON or an upload past the account's quota, storing nothing.
    int uploadFolders(const Account& account, const std::string& json);
    int uploadItems(const Account& account, const std::string& json);

private:
    ServiceStore& m_store;
    AttachmentStore& m_attachments;
    DirectoryCache& m_cache;
    std::uint64_t m_maxAccountBytes;
};

} // namespace kavira::service
