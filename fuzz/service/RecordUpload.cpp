// The "classes" and "items" values of the record uploads, read in one pass by RecordUploadParser.
// Whatever it accepts, a JSON document reading the same text must find the same records.
#include "AttachmentKind.h"
#include "FuzzSupport.h"
#include "RecordUploadParser.h"
#include "Refusal.h"

#include <cmath>
#include <nlohmann/json.hpp>

using namespace kavira::service;
using kavira::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const bool entries = data[0] % 2 == 1;
    const std::string key = entries ? "items" : "classes";
    const std::string_view json(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<RecordUpload> records;
    try {
        records = RecordUploadParser::parse(json, key, entries);
    } catch (const Refusal& refusal) {
        expect(refusal.code() == ErrorCode::RecordsInvalid, "a malformed upload is refused as records");
        return 0;
    }
    // Accepted: the text is JSON with that list, and each record is stored as its compact form.
    const auto document = nlohmann::ordered_json::parse(json, nullptr, false);
    expect(!document.is_discarded() && document.is_object(), "accepted text is a JSON object");
    expect(document.contains(key) && document[key].is_array(), "accepted text holds the list");
    expect(document[key].size() == records.size(), "every record of the list is kept");
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = document[key][i];
        expect(records[i].body == record.dump(), "a record is stored as the document writes it");
        expect(AttachmentKinds::isValidGuid(records[i].guid), "a kept record has a valid GUID");
        expect(std::isfinite(records[i].lastUpdate), "a kept record has a finite lastUpdate");
        expect(record["GUID"] == records[i].guid, "the GUID is the record's");
    }
    return 0;
}
