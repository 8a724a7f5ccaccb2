#pragma once

#include "FileStore.h"
#include "IncomingFile.h"
#include "MultipartReader.h"
#include "RequestBody.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kavira::service {

// The body of an attachment upload: a multipart form whose text parts (each at most 4 KiB) are kept in
// memory and whose file part "f" streams into a temporary file, never more than the size limit. Past
// the limit, after a malformed part, or once the sign-in fields before the file were refused, the rest
// of the body is read and dropped, so the client still gets a readable answer.
class UploadBody : public RequestBody, private MultipartReader::Handler
{
public:
    static constexpr std::size_t MaxTextPart = 4096;
    static constexpr std::size_t MaxParts = 16;
    static constexpr const char* FilePart = "f";

    UploadBody(std::string_view contentType, const FileStore& files, std::uint64_t maxFileBytes);

    void write(std::string_view data) override;
    void finish() override;
    bool wantsCheck() const override { return m_check == Check::Wanted; }

    // The answer of the route's check: a refused upload keeps nothing of its file.
    void checked(bool accepted);

    bool isMultipart() const { return m_multipart != nullptr; }
    bool complete() const { return m_complete; } // the whole form was read within its bounds
    bool repeatedPart() const { return m_repeated; }
    bool tooLarge() const { return m_tooLarge; }
    bool storageFull() const { return m_storageFull; }
    std::optional<std::string> field(const std::string& name) const;
    IncomingFile* file() { return m_file.get(); }

private:
    enum class Check
    {
        None,
        Wanted,
        Accepted,
        Refused,
    };

    bool beginPart(const MultipartReader::Part& part) override;
    bool partData(std::string_view data) override;
    bool endPart() override;
    void dropFile();

    const FileStore& m_files;
    std::uint64_t m_maxFileBytes;
    std::unique_ptr<MultipartReader> m_multipart;
    std::map<std::string, std::string> m_fields;
    std::unique_ptr<IncomingFile> m_file;
    std::string m_current;
    bool m_inFile = false;
    bool m_sawFile = false;
    bool m_failed = false;
    bool m_complete = false;
    bool m_repeated = false;
    bool m_tooLarge = false;
    bool m_storageFull = false;
    Check m_check = Check::None;
};

} // namespace kavira::service
