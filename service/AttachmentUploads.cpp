#include "AttachmentUploads.h"

#include "Refusal.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace kavira::service {

namespace {
constexpr std::size_t MaxTextPart = 4096;
constexpr std::size_t MaxParts = 16;
const char* const FilePart = "f";

std::optional<double> parseStamp(const std::string& text)
{
    if (text.empty() || text.size() > 64) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}
} // namespace

AttachmentUploads::AttachmentUploads(ServiceStore& store, const FileStore& files, Tokens& tokens,
                                     std::uint64_t maxFileBytes)
    : m_store(store), m_files(files), m_tokens(tokens), m_maxFileBytes(maxFileBytes)
{}

nlohmann::ordered_json AttachmentUploads::receive(const httplib::Request& request,
                                                  const httplib::ContentReader& reader)
{
    if (!request.is_multipart_form_data()) {
        throw Refusal(ErrorCode::BadRequest, "The upload must be a multipart form.");
    }
    std::map<std::string, std::string> fields;
    std::unique_ptr<IncomingFile> file;
    std::string current;
    bool repeated = false;
    bool tooLarge = false;
    const bool complete = reader(
        [&](const httplib::MultipartFormData& part) {
            current = part.name;
            if (current == FilePart) {
                repeated = repeated || file != nullptr;
                file = m_files.receive();
            } else {
                repeated = repeated || fields.count(current) > 0;
                fields[current].clear();
            }
            return fields.size() <= MaxParts;
        },
        [&](const char* data, std::size_t length) {
            if (current == FilePart) {
                // Past the limit the rest is read and dropped, so the client still gets a readable answer.
                if (!tooLarge && file->size() + length > m_maxFileBytes) {
                    tooLarge = true;
                }
                if (!tooLarge) {
                    file->append(std::string_view(data, length));
                }
                return true;
            }
            std::string& value = fields[current];
            if (value.size() + length > MaxTextPart) {
                return false;
            }
            value.append(data, length);
            return true;
        });
    if (!complete) {
        throw Refusal(ErrorCode::BadRequest, "The upload form could not be read.");
    }
    if (repeated) {
        throw Refusal(ErrorCode::BadRequest, "The upload form names a part twice.");
    }
    const auto field = [&](const char* name) -> std::optional<std::string> {
        const auto it = fields.find(name);
        return it == fields.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const Account account = m_tokens.authenticate(field("email"), field("token"));

    const std::string guid = field("guid").value_or("");
    const auto kind = AttachmentKinds::fromTypeName(field("type").value_or(""));
    const auto stamp = parseStamp(field("timestamp").value_or(""));
    if (!AttachmentKinds::isValidGuid(guid)) {
        throw Refusal(ErrorCode::FileRejected, "The upload has no valid entry GUID.");
    }
    if (!kind) {
        throw Refusal(ErrorCode::FileRejected,
                      "The upload's type must be \"image\", \"audio\" or \"photo\".");
    }
    if (field("file").value_or("") != guid + std::string(AttachmentKinds::fileSuffix(*kind))) {
        throw Refusal(ErrorCode::FileRejected, "The upload's file name does not match its entry and type.");
    }
    if (!stamp) {
        throw Refusal(ErrorCode::FileRejected, "The upload's timestamp is not a number.");
    }
    if (!file) {
        throw Refusal(ErrorCode::FileRejected, "The upload has no file part \"f\".");
    }
    if (tooLarge) {
        throw Refusal(ErrorCode::FileTooLarge,
                      "The file is larger than the limit of " + std::to_string(m_maxFileBytes) + " bytes.");
    }
    const FileCommit result = m_store.commitFile(account.id, guid, *kind, *stamp, file->size(), [&] {
        m_files.place(*file, account.userGuid, guid, *kind);
    });
    if (result == FileCommit::NotAnEntry) {
        throw Refusal(ErrorCode::FileRejected,
                      "The entry of this file is not known. Upload the entry first.");
    }
    // An older file than the one held is not stored; the client's stamps already say which is newer.
    return nlohmann::ordered_json{{"count", result == FileCommit::Stored ? 1 : 0}};
}

} // namespace kavira::service
