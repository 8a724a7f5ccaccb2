#pragma once

#include "ServiceStore.h"

#include <string>
#include <string_view>
#include <vector>

namespace kavira::service {

// Reads the "classes" or "items" value of a record upload, {"<key>": [ {record}, ... ]}, in one pass
// over the text without building a document of it: each record is copied out as compact JSON (keys in
// the order sent) while its GUID, lastUpdate and (for entries) classGUID and attachment flags are
// checked. So the memory a request takes stays near the size of its text, whatever the text holds
// (a document of millions of tiny values would take many times more). Anything malformed throws
// Refusal (RecordsInvalid) and nothing is returned.
class RecordUploadParser
{
public:
    static constexpr int MaxDepth = 32;

    static std::vector<RecordUpload> parse(std::string_view json, const std::string& key, bool entries);
};

} // namespace kavira::service
