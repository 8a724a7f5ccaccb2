#include "StampListing.h"

#include "ApiReply.h"
#include "Gzip.h"

#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <zlib.h>

namespace kavira::service {

namespace {
using Json = nlohmann::ordered_json;

std::string dump(const Json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
} // namespace

StampListing::StampListing(std::string userGuid, const Directory& directory)
    : m_userGuid(std::move(userGuid)), m_revision(directory.revision)
{
    for (const RecordStamp& folder : directory.folders) {
        setFolder(folder.guid, folder.lastUpdate);
    }
    for (const RecordStamp& stamp : directory.items) {
        Item& item = m_items[stamp.guid];
        item.lastUpdate = stamp.lastUpdate;
        item.files = stamp.files;
        refresh(stamp.guid, item);
    }
}

std::string StampListing::folderText(const std::string& guid, double lastUpdate)
{
    return dump(Json{{"GUID", guid}, {"lastUpdate", lastUpdate}});
}

std::string StampListing::itemText(const std::string& guid, double lastUpdate, const FileStamps& files)
{
    // Each kind's stamp and flag: the held file's stamp and 1, or 0 and 0.
    Json entry{{"GUID", guid}};
    for (AttachmentKind kind : AttachmentKinds::all) {
        const auto& stamp = files[static_cast<std::size_t>(AttachmentKinds::index(kind))];
        entry[std::string(AttachmentKinds::stampKey(kind))] = stamp ? *stamp : 0.0;
        entry[std::string(AttachmentKinds::flagKey(kind))] = stamp ? 1 : 0;
    }
    entry["lastUpdate"] = lastUpdate;
    return dump(entry);
}

void StampListing::setFolder(const std::string& guid, double lastUpdate)
{
    std::string& text = m_folders[guid];
    m_textBytes -= text.size();
    text = folderText(guid, lastUpdate);
    m_textBytes += text.size();
}

void StampListing::refresh(const std::string& guid, Item& item)
{
    m_textBytes -= item.text.size();
    item.text = itemText(guid, item.lastUpdate, item.files);
    m_textBytes += item.text.size();
    if (m_runs.empty()) {
        return;
    }
    const auto drop = [this](Items::const_iterator entry) {
        if (const auto run = m_runs.find(runOf(entry)); run != m_runs.end()) {
            m_runBytes -= run->second.deflated.size();
            m_runs.erase(run);
        }
    };
    const auto entry = m_items.find(guid);
    drop(entry);
    // A new entry that ends a run splits the run it fell into: the part after it changed too.
    if (endsRun(guid) && std::next(entry) != m_items.end()) {
        drop(std::next(entry));
    }
}

bool StampListing::endsRun(const std::string& guid)
{
    // FNV-1a: about one entry in 256 ends a run (some 40 KB of text).
    std::uint32_t hash = 2166136261u;
    for (const char c : guid) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return (hash & 0xff) == 0;
}

std::string StampListing::runOf(Items::const_iterator entry) const
{
    auto last = entry;
    while (!endsRun(entry->first) && ++entry != m_items.end()) {
        last = entry;
    }
    return entry == m_items.end() ? last->first : entry->first;
}

StampListing::Piece StampListing::deflate(std::string_view text)
{
    z_stream stream{};
    // A raw deflate stream (no header): the pieces are joined under one gzip header and trailer.
    if (deflateInit2(&stream, Gzip::Cached, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflate initialisation failed");
    }
    Piece piece;
    piece.deflated.resize(deflateBound(&stream, static_cast<uLong>(text.size())) + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(piece.deflated.data());
    stream.avail_out = static_cast<uInt>(piece.deflated.size());
    // A sync flush ends the piece at a byte boundary without marking it the last block.
    const int result = ::deflate(&stream, Z_SYNC_FLUSH);
    const auto written = stream.total_out;
    const bool whole = stream.avail_in == 0;
    deflateEnd(&stream);
    if (result != Z_OK || !whole) {
        throw std::runtime_error("deflate failed");
    }
    piece.deflated.resize(written);
    piece.crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    piece.length = text.size();
    return piece;
}

bool StampListing::apply(const StampChange& change)
{
    if (change.revision != m_revision + 1) {
        return false;
    }
    // Files are held only by entries: one this listing does not know means it missed a change.
    for (const StampChange::File& file : change.files) {
        if (!m_items.count(file.guid)) {
            bool arrives = false;
            for (const RecordStamp& item : change.items) {
                arrives = arrives || item.guid == file.guid;
            }
            if (!arrives) {
                return false;
            }
        }
    }
    for (const RecordStamp& folder : change.folders) {
        setFolder(folder.guid, folder.lastUpdate);
    }
    for (const RecordStamp& stamp : change.items) {
        Item& item = m_items[stamp.guid];
        item.lastUpdate = stamp.lastUpdate;
        refresh(stamp.guid, item);
    }
    for (const DroppedFile& dropped : change.droppedFiles) {
        if (auto found = m_items.find(dropped.guid); found != m_items.end()) {
            found->second.files[static_cast<std::size_t>(AttachmentKinds::index(dropped.kind))].reset();
            refresh(found->first, found->second);
        }
    }
    for (const StampChange::File& file : change.files) {
        Item& item = m_items[file.guid];
        item.files[static_cast<std::size_t>(AttachmentKinds::index(file.kind))] = file.stamp;
        refresh(file.guid, item);
    }
    m_revision = change.revision;
    return true;
}

std::string StampListing::gzipReply(const std::string& whole)
{
    std::string out("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10); // gzip, deflate, no name, no time, Unix
    unsigned long crc = crc32(0, nullptr, 0);
    std::uint64_t length = 0;
    const auto add = [&](const Piece& piece) {
        out += piece.deflated;
        crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.length));
        length += piece.length;
    };
    // The head (envelope, folders) and the tail are small and made each time; the entries' runs are
    // kept. A comma between two runs is a piece of its own.
    static constexpr std::string_view Tail = "]}}";
    std::size_t itemsLength = m_items.empty() ? 0 : m_items.size() - 1; // the commas
    for (const auto& [guid, item] : m_items) {
        itemsLength += item.text.size();
    }
    if (whole.size() < itemsLength + Tail.size()) {
        throw std::logic_error("the reply is not this listing's");
    }
    const std::size_t itemsStart = whole.size() - Tail.size() - itemsLength;
    add(deflate(std::string_view(whole).substr(0, itemsStart)));
    static const Piece comma = deflate(",");
    std::map<std::string, Piece> used;
    std::size_t offset = itemsStart;
    for (auto first = m_items.cbegin(); first != m_items.cend();) {
        // One run: from first to its last entry, as the reply holds it.
        auto last = first;
        std::size_t runLength = first->second.text.size();
        while (!endsRun(last->first) && std::next(last) != m_items.cend()) {
            ++last;
            runLength += 1 + last->second.text.size();
        }
        if (first != m_items.cbegin()) {
            add(comma);
            ++offset;
        }
        auto kept = m_runs.find(last->first);
        if (kept == m_runs.end()) {
            kept =
                m_runs.emplace(last->first, deflate(std::string_view(whole).substr(offset, runLength))).first;
        }
        add(kept->second);
        used.insert(m_runs.extract(kept));
        offset += runLength;
        first = std::next(last);
    }
    add(deflate(std::string_view(whole).substr(offset)));
    // Runs no entry names any more (the tail run's last entry changed) are let go.
    m_runs = std::move(used);
    m_runBytes = 0;
    for (const auto& [guid, piece] : m_runs) {
        m_runBytes += piece.deflated.size();
    }
    out += std::string("\x03\0", 2); // an empty last block
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((crc >> shift) & 0xff);
    }
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((length >> shift) & 0xff);
    }
    return out;
}

std::string StampListing::reply() const
{
    std::string data;
    data.reserve(m_textBytes + m_folders.size() + m_items.size() + m_userGuid.size() + 128);
    data += R"({"user_guid":)";
    data += dump(Json(m_userGuid));
    data += R"(,"classes":[)";
    bool first = true;
    for (const auto& [guid, text] : m_folders) {
        if (!first) {
            data += ',';
        }
        first = false;
        data += text;
    }
    data += R"(],"items":[)";
    first = true;
    for (const auto& [guid, item] : m_items) {
        if (!first) {
            data += ',';
        }
        first = false;
        data += item.text;
    }
    data += "]}";
    return ApiReply::acceptedRaw(data);
}

} // namespace kavira::service
