#include "DirectoryCache.h"

namespace kavira::service {

namespace {
std::size_t weight(const CachedDirectory& directory)
{
    return directory.body.size() + directory.gzipBody.size();
}
} // namespace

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

void DirectoryCache::put(std::int64_t accountId, std::shared_ptr<const CachedDirectory> directory)
{
    if (weight(*directory) > m_maxBytes) {
        return;
    }
    std::lock_guard lock(m_mutex);
    if (const auto it = m_slots.find(accountId); it != m_slots.end()) {
        // Never replace a newer reply by an older one built concurrently.
        if (it->second.directory->revision > directory->revision) {
            return;
        }
        m_bytes -= weight(*it->second.directory);
        m_recent.erase(it->second.position);
        m_slots.erase(it);
    }
    m_bytes += weight(*directory);
    m_recent.push_front(accountId);
    m_slots[accountId] = Slot{std::move(directory), m_recent.begin()};
    while (m_bytes > m_maxBytes && !m_recent.empty()) {
        const auto oldest = m_slots.find(m_recent.back());
        m_bytes -= weight(*oldest->second.directory);
        m_slots.erase(oldest);
        m_recent.pop_back();
    }
}

} // namespace kavira::service
