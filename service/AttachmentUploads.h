#pragma once

#include "AttachmentStore.h"
#include "ServiceStore.h"
#include "Tokens.h"
#include "UploadBody.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace kavira::service {

// "dataFileUpload": a multipart form with the text parts email, token, file, guid, type and timestamp
// and the file part "f", received by UploadBody (the file streams into a temporary file). Once every
// check has passed the AttachmentStore makes it the entry's file. The multipart file name is ignored.
class AttachmentUploads
{
public:
    AttachmentUploads(AttachmentStore& attachments, Tokens& tokens, std::uint64_t maxFileBytes,
                      std::uint64_t maxAccountBytes);

    // The reply's "data"; throws Refusal.
    nlohmann::ordered_json receive(UploadBody& body);

    std::uint64_t maxFileBytes() const { return m_maxFileBytes; }

private:
    AttachmentStore& m_attachments;
    Tokens& m_tokens;
    std::uint64_t m_maxFileBytes;
    std::uint64_t m_maxAccountBytes;
};

} // namespace kavira::service
