/*
 * Turns a received multipart upload into an entry's attachment, or refuses it. parseStamp() and
 * receive() run a fixed chain of checks: the form itself, the account, the text parts, the size
 * and room, and last the presence of the file. Only then does the attachment store get the file,
 * and its FileCommit result becomes either a refusal or a reply whose count says whether the
 * upload replaced the held file.
 */
#include "AttachmentUploads.h"

#include "Refusal.h"
#include "StorageFull.h"

#include <cmath>
#include <cstdlib>

namespace kavira::service {

namespace {
std::optional<double> parseStamp(const std::string& text)
{
    // An empty text must be caught here: strtod would stop at its start, which is also its end,
    // and the text would pass as 0.
    if (text.empty() || text.size() > 64) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it can't use, so "12.5x" ends early and is refused. It
    // also reads "inf" and "nan", which the isfinite test turns away.
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}
} // namespace

AttachmentUploads::AttachmentUploads(AttachmentStore& attachments, Tokens& tokens, std::uint64_t maxFileBytes,
                                     std::uint64_t maxAccountBytes)
    : m_attachments(attachments), m_tokens(tokens), m_maxFileBytes(maxFileBytes),
      m_maxAccountBytes(maxAccountBytes)
{}

nlohmann::ordered_json AttachmentUploads::receive(UploadBody& body)
{
    if (!body.isMultipart()) {
        throw Refusal(ErrorCode::BadRequest, "The upload must be a multipart form.");
    }
    if (!body.complete()) {
        throw Refusal(ErrorCode::BadRequest, "The upload form could not be read.");
    }
    if (body.repeatedPart()) {
        throw Refusal(ErrorCode::BadRequest, "The upload form names a part twice.");
    }
    // Comes before the checks of the single parts, so their detailed refusals reach only a caller
    // whose account was accepted.
    const Account account = m_tokens.authenticate(body.field("email"), body.field("token"));

    // A missing part is treated as an empty text. An unusable type or timestamp stays an empty
    // optional until its own check below, which must come before the optional is dereferenced.
    const std::string guid = body.field("guid").value_or("");
    const auto kind = AttachmentKinds::fromTypeName(body.field("type").value_or(""));
    const auto stamp = parseStamp(body.field("timestamp").value_or(""));
    if (!AttachmentKinds::isValidGuid(guid)) {
        throw Refusal(ErrorCode::FileRejected, "The upload has no valid entry GUID.");
    }
    if (!kind) {
        throw Refusal(ErrorCode::FileRejected,
                      "The upload's type must be \"image\", \"audio\" or \"photo\".");
    }
    if (body.field("file").value_or("") != guid + std::string(AttachmentKinds::fileSuffix(*kind))) {
        throw Refusal(ErrorCode::FileRejected, "The upload's file name does not match its entry and type.");
    }
    if (!stamp) {
        throw Refusal(ErrorCode::FileRejected, "The upload's timestamp is not a number.");
    }
    if (body.tooLarge()) {
        throw Refusal(ErrorCode::FileTooLarge,
                      "The file is larger than the limit of " + std::to_string(m_maxFileBytes) + " bytes.");
    }
    if (body.storageFull()) {
        throw StorageFull("no room for the uploaded file");
    }
    IncomingFile* file = body.file();
    if (!file) {
        throw Refusal(ErrorCode::FileRejected, "The upload has no file part \"f\".");
    }

    const FileCommit result = m_attachments.store(account, guid, *kind, *stamp, *file, m_maxAccountBytes);
    switch (result) {
    case FileCommit::Stored:
        break;
    case FileCommit::NotAnEntry:
        throw Refusal(ErrorCode::FileRejected,
                      "The entry of this file is not known. Upload the entry first.");
    case FileCommit::OverQuota:
        throw Refusal(ErrorCode::QuotaExceeded,
                      "This account's storage of " + std::to_string(m_maxAccountBytes) +
                          " bytes is full. Remove attachments or entries to make room.");
    // Not an error for the client: the reply succeeds with count 0, where a stored file gives 1.
    case FileCommit::OlderThanHeld:
        // The client's stamps already say which is newer; the held file stays.
        return nlohmann::ordered_json{{"count", 0}};
    }
    return nlohmann::ordered_json{{"count", 1}};
}

} // namespace kavira::service
