#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kavira::service {

// A finished "dataBase" reply of one account at one revision, plain and gzipped.
struct CachedDirectory
{
    std::int64_t revision = 0;
    std::string body;
    std::string gzipBody;
};

// The "dataBase" replies last built, by account, least recently used dropped first. An entry serves only
// requests that find the account at the same revision in the store, so every instance sharing a
// database answers from current data.
class DirectoryCache
{
public:
    explicit DirectoryCache(std::size_t maxBytes = 64u * 1024 * 1024);

    std::shared_ptr<const CachedDirectory> find(std::int64_t accountId, std::int64_t revision);
    void put(std::int64_t accountId, std::shared_ptr<const CachedDirectory> directory);

private:
    struct Slot
    {
        std::shared_ptr<const CachedDirectory> directory;
        std::list<std::int64_t>::iterator position;
    };

    std::size_t m_maxBytes;
    std::size_t m_bytes = 0;
    std::mutex m_mutex;
    std::list<std::int64_t> m_recent; // front: most recently used
    std::unordered_map<std::int64_t, Slot> m_slots;
};

} // namespace kavira::service
