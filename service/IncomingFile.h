#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavira::service {

// An upload being received: a private temporary file in files/.incoming/, deleted on destruction
// unless it was moved into place. The constructor throws StorageFull when the disk has no room.
class IncomingFile
{
public:
    explicit IncomingFile(const std::filesystem::path& incomingDir);
    ~IncomingFile();
    IncomingFile(const IncomingFile&) = delete;
    IncomingFile& operator=(const IncomingFile&) = delete;

    // Throw StorageFull when the disk has no room, std::runtime_error on other failures.
    void append(std::string_view data);
    std::uint64_t size() const { return m_size; }
    // Reads up to `size` bytes at offset (fewer only at the end); throws std::runtime_error.
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) const;
    // Flushes to disk and renames to target (same file system), then flushes the target's folder.
    void moveTo(const std::filesystem::path& target);

private:
    [[noreturn]] static void failed(const std::string& what);

    std::filesystem::path m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    bool m_moved = false;
};

} // namespace kavira::service
