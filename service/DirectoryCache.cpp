#include "DirectoryCache.h"

#include "ServiceLog.h"

namespace kavira::service {

namespace {
std::size_t weight(const CachedDirectory& directory, const StampListing* listing)
{
    return directory.body.size() + directory.gzipBody.size() + (listing ? listing->bytes() : 0);
}
} // namespace

std::shared_ptr<const CachedDirectory> DirectoryCache::replyOf(StampListing& listing)
{
    auto directory = std::make_shared<CachedDirectory>();
    directory->revision = listing.revision();
    directory->body = listing.reply();
    if (directory->body.size() >= GzipThreshold) {
        directory->gzipBody = listing.gzipReply(directory->body);
    }
    return directory;
}

DirectoryCache::DirectoryCache(std::size_t maxBytes) : m_maxBytes(maxBytes) {}

std::shared_ptr<const CachedDirectory> DirectoryCache::find(std::int64_t accountId, std::int64_t revision)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(accountId);
    if (it == m_slots.end() || it->second.directory->revision != revision) {
        return nullptr;
    }
    m_recent.splice(m_recent.begin(), m_recent, it->second.position);
    return it->second.directory;
}

void DirectoryCache::put(std::int64_t accountId, std::shared_ptr<const CachedDirectory> directory,
                         std::unique_ptr<StampListing> listing)
{
    std::size_t size = weight(*directory, listing.get());
    if (size > m_maxBytes && listing) {
        // Too large to keep with its listing: the reply alone still serves until the next write.
        listing.reset();
        size = weight(*directory, nullptr);
    }
    if (size > m_maxBytes) {
        return;
    }
    std::lock_guard lock(m_mutex);
    if (const auto it = m_slots.find(accountId); it != m_slots.end()) {
        // Never replace a newer reply by an older one built concurrently.
        if (it->second.directory->revision > directory->revision) {
            return;
        }
        m_bytes -= it->second.weight;
        m_recent.erase(it->second.position);
        m_slots.erase(it);
    }
    m_bytes += size;
    m_recent.push_front(accountId);
    m_slots[accountId] = Slot{std::move(directory), std::move(listing), size, m_recent.begin()};
    while (m_bytes > m_maxBytes && !m_recent.empty()) {
        const auto oldest = m_slots.find(m_recent.back());
        m_bytes -= oldest->second.weight;
        m_slots.erase(oldest);
        m_recent.pop_back();
    }
}

void DirectoryCache::stampsChanged(const StampChange& change) noexcept
{
    std::unique_ptr<StampListing> listing;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_slots.find(change.accountId);
        if (it == m_slots.end() || !it->second.listing) {
            return;
        }
        // Taken out while it changes: a listing that cannot follow this change is never used again.
        listing = std::move(it->second.listing);
    }
    try {
        if (!listing->apply(change)) {
            return;
        }
        auto directory = replyOf(*listing);
        put(change.accountId, std::move(directory), std::move(listing));
    } catch (const std::exception& e) {
        // Out of memory at worst: the next request builds the reply from the database.
        ServiceLog::warning(std::string("the cached stamps could not follow a change: ") + e.what());
    }
}

} // namespace kavira::service
