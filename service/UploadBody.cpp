/*
 * Feeds the request body through a multipart reader, which calls back into beginPart(), partData()
 * and endPart(). Text parts gather in a map, while the file part goes to a temporary file that
 * dropFile() deletes. A dropped file does not stop the parsing: its flag is set and later bytes
 * are ignored.
 */
#include "UploadBody.h"

#include "StorageFull.h"

namespace kavira::service {

UploadBody::UploadBody(std::string_view contentType, const FileStore& files, std::uint64_t maxFileBytes)
    : m_files(files), m_maxFileBytes(maxFileBytes)
{
    // Without a boundary no reader is made: write() then ignores all data and finish() leaves the
    // form incomplete.
    if (const auto boundary = MultipartReader::boundaryOf(contentType)) {
        MultipartReader::Limits limits;
        limits.parts = MaxParts;
        m_multipart = std::make_unique<MultipartReader>(
            *boundary, static_cast<MultipartReader::Handler&>(*this), limits);
    }
}

void UploadBody::write(std::string_view data)
{
    if (m_multipart && !m_failed && !m_multipart->write(data)) {
        m_failed = true;
        dropFile();
    }
}

void UploadBody::finish()
{
    m_complete = m_multipart && !m_failed && m_multipart->finish();
}

std::optional<std::string> UploadBody::field(const std::string& name) const
{
    const auto it = m_fields.find(name);
    return it == m_fields.end() ? std::nullopt : std::optional<std::string>(it->second);
}

void UploadBody::checked(bool accepted)
{
    m_check = accepted ? Check::Accepted : Check::Refused;
    if (!accepted) {
        dropFile();
    }
}

void UploadBody::dropFile()
{
    m_file.reset(); // deletes the temporary file
}

bool UploadBody::beginPart(const MultipartReader::Part& part)
{
    m_current = part.name;
    m_inFile = m_current == FilePart;
    if (m_inFile) {
        // A second file part marks the form as repeated, and the file received for the first one
        // is deleted.
        m_repeated = m_repeated || m_sawFile;
        m_sawFile = true;
        dropFile();
        // The sign-in fields come before the file: check them before its bytes go to disk.
        if (m_check == Check::None && m_fields.count("email") && m_fields.count("token")) {
            // Asked once at most, and only if both fields came before the file; otherwise the
            // state stays None and the file is still received.
            m_check = Check::Wanted;
        }
        if (m_check != Check::Refused && !m_storageFull) {
            try {
                m_file = m_files.receive();
            } catch (const StorageFull&) {
                m_storageFull = true;
            }
        }
        return true;
    }
    m_repeated = m_repeated || m_fields.count(m_current) > 0;
    // Creates the field even if no data follows, so an empty part reads as an empty string, not as
    // absent.
    m_fields[m_current].clear();
    return m_fields.size() <= MaxParts;
}

bool UploadBody::partData(std::string_view data)
{
    if (m_inFile) {
        if (!m_file) {
            return true; // dropped: refused, too large or no room
        }
        // Tested before writing: with a limit of 1000 and 990 bytes held, 10 more fit, but 20 more
        // drop the file.
        if (m_file->size() + data.size() > m_maxFileBytes) {
            m_tooLarge = true;
            dropFile();
            return true;
        }
        try {
            m_file->append(data);
        } catch (const StorageFull&) {
            m_storageFull = true;
            dropFile();
        }
        return true;
    }
    std::string& value = m_fields[m_current];
    if (value.size() + data.size() > MaxTextPart) {
        return false;
    }
    value.append(data);
    return true;
}

bool UploadBody::endPart()
{
    m_inFile = false;
    return true;
}

} // namespace kavira::service
