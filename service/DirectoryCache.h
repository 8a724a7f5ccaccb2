#pragma once

#include "ServiceStore.h"
#include "StampListing.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kavira::service {

// A finished "dataBase" reply of one account at one revision, plain and gzipped (empty for a body too
// short to gain from it).
struct CachedDirectory
{
    std::int64_t revision = 0;
    std::string body;
    std::string gzipBody;
};

// The "dataBase" replies last built, by account, least recently used dropped first. An entry serves only
// requests that find the account at the same revision in the store, so every instance sharing a
// database answers from current data. With each reply the cache keeps the account's StampListing: the
// store tells it every write it commits (StampObserver), and the reply of the new revision is made from
// the listing with that change, instead of being built again from the database by the next request. A
// change that does not follow the cached revision (another process wrote in between) drops the listing.
class DirectoryCache : public StampObserver
{
public:
    explicit DirectoryCache(std::size_t maxBytes = 64u * 1024 * 1024);

    std::shared_ptr<const CachedDirectory> find(std::int64_t accountId, std::int64_t revision);
    // A reply and, when given, the listing it was made from (at the same revision).
    void put(std::int64_t accountId, std::shared_ptr<const CachedDirectory> directory,
             std::unique_ptr<StampListing> listing = nullptr);

    void stampsChanged(const StampChange& change) noexcept override;

    // The reply of the listing's revision, plain and gzipped. Bodies shorter than this are not gzipped.
    static constexpr std::size_t GzipThreshold = 1024;
    static std::shared_ptr<const CachedDirectory> replyOf(StampListing& listing);

private:
    struct Slot
    {
        std::shared_ptr<const CachedDirectory> directory;
        std::unique_ptr<StampListing> listing;
        std::size_t weight = 0;
        std::list<std::int64_t>::iterator position;
    };

    std::size_t m_maxBytes;
    std::size_t m_bytes = 0;
    std::mutex m_mutex;
    std::list<std::int64_t> m_recent; // front: most recently used
    std::unordered_map<std::int64_t, Slot> m_slots;
};

} // namespace kavira::service
