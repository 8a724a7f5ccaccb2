#pragma once

#include "ServiceStore.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kavira::service {

// The stamps of one account as the "dataBase" reply lists them (folders and entries in GUID order, each
// entry with the stamps and flags of the files held), kept with each record's piece of the reply as text.
// A committed change (StampChange) is applied to it, so that the reply of the next revision is made by
// joining those pieces instead of reading and writing out the whole account again.
class StampListing
{
public:
    StampListing(std::string userGuid, const Directory& directory);

    std::int64_t revision() const { return m_revision; }
    // Applies the change when it follows this listing's revision (change.revision == revision() + 1);
    // otherwise leaves the listing as it is and gives false.
    bool apply(const StampChange& change);
    // The whole reply, envelope included.
    std::string reply() const;
    // The same in gzip form (given the reply, as reply() made it). The entries are compressed in runs (cut
    // where a GUID's hash says so, so a new entry moves no other run's bounds), each run a deflate stream of
    // its own ended at a byte boundary, and the runs are kept: after a change only the runs it touched are
    // compressed again.
    std::string gzipReply(const std::string& reply);
    // About the memory held.
    std::size_t bytes() const { return m_textBytes + m_runBytes + (m_folders.size() + m_items.size()) * 128; }

private:
    struct Item
    {
        double lastUpdate = 0;
        FileStamps files;
        std::string text;
    };
    struct Piece
    {
        std::string deflated;
        unsigned long crc = 0;
        std::size_t length = 0;
    };
    using Items = std::map<std::string, Item>;

    static std::string folderText(const std::string& guid, double lastUpdate);
    static std::string itemText(const std::string& guid, double lastUpdate, const FileStamps& files);
    void setFolder(const std::string& guid, double lastUpdate);
    // The entry's text made again from its fields (and its run's compressed form dropped).
    void refresh(const std::string& guid, Item& item);
    static bool endsRun(const std::string& guid);
    // The GUID naming the run that holds this entry: the run's last entry.
    std::string runOf(Items::const_iterator entry) const;
    static Piece deflate(std::string_view text);

    std::string m_userGuid;
    std::int64_t m_revision = 0;
    std::map<std::string, std::string> m_folders;
    Items m_items;
    std::size_t m_textBytes = 0;
    std::map<std::string, Piece> m_runs; // compressed runs by runOf()
    std::size_t m_runBytes = 0;
};

} // namespace kavira::service
