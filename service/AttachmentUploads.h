#pragma once

#include "FileStore.h"
#include "ServiceStore.h"
#include "Tokens.h"

#include <cstdint>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace kavira::service {

// "dataFileUpload": a multipart form with the text parts email, token, file, guid, type and timestamp
// and the file part "f". The file streams into a temporary file (never more than the size limit is
// written) and is renamed into the account's folder once every check has passed; the multipart file
// name is ignored.
class AttachmentUploads
{
public:
    AttachmentUploads(ServiceStore& store, const FileStore& files, Tokens& tokens,
                      std::uint64_t maxFileBytes);

    // The reply's "data"; throws Refusal.
    nlohmann::ordered_json receive(const httplib::Request& request, const httplib::ContentReader& reader);

    std::uint64_t maxFileBytes() const { return m_maxFileBytes; }

private:
    ServiceStore& m_store;
    const FileStore& m_files;
    Tokens& m_tokens;
    std::uint64_t m_maxFileBytes;
};

} // namespace kavira::service
