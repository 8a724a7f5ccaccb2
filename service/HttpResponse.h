#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavira::service {

// One reply: a status, a body held in memory (shared, so cached replies are sent without a copy) or an
// open file sent from disk, and extra header fields.
struct HttpResponse
{
    // A file to send as the body: the descriptor is closed when the last holder lets go.
    struct File
    {
        explicit File(int descriptor, std::uint64_t length) : fd(descriptor), size(length) {}
        ~File();
        File(const File&) = delete;
        File& operator=(const File&) = delete;
        int fd;
        std::uint64_t size;
    };

    int status = 200;
    std::string contentType;
    std::shared_ptr<const std::string> body;
    std::shared_ptr<File> file;
    std::vector<std::pair<std::string, std::string>> headers;

    std::uint64_t bodySize() const { return file ? file->size : body ? body->size() : 0; }
    // The Content-Encoding given in headers; empty when there is none.
    std::string_view coding() const
    {
        for (const auto& [name, value] : headers) {
            if (name == "Content-Encoding") {
                return value;
            }
        }
        return {};
    }
};

} // namespace kavira::service
