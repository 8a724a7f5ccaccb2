#pragma once

#include "FileStore.h"
#include "ServiceStore.h"
#include "Tokens.h"
#include "UploadBody.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace kavira::service {

// "dataFileUpload": a multipart form with the text parts email, token, file, guid, type and timestamp
// and the file part "f", received by UploadBody (the file streams into a temporary file). Once every
// check has passed the file is renamed into the account's folder under a version of its own, then the
// database commit makes that version the held one, then the replaced version is deleted (FileStore).
// The multipart file name is ignored.
class AttachmentUploads
{
public:
    AttachmentUploads(ServiceStore& store, const FileStore& files, Tokens& tokens, std::uint64_t maxFileBytes,
                      std::uint64_t maxAccountBytes);

    // The reply's "data"; throws Refusal.
    nlohmann::ordered_json receive(UploadBody& body);

    std::uint64_t maxFileBytes() const { return m_maxFileBytes; }

private:
    ServiceStore& m_store;
    const FileStore& m_files;
    Tokens& m_tokens;
    std::uint64_t m_maxFileBytes;
    std::uint64_t m_maxAccountBytes;
};

} // namespace kavira::service
