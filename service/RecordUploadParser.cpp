/*
 * Reads an upload as a stream of JSON events and turns each object of the named list into one
 * RecordUpload, without building a document tree. A stack of frames tells where the parser stands:
 * top-level object, list, record, then whatever is nested. Inside a record the events are written
 * back as compact JSON into m_body, while the record's direct fields are noted in m_fields; its
 * closing brace triggers the checks and stores it. Values beside the list leave no text, but their
 * syntax, depth and repeated names are checked as well. A refusal is thrown, so no partial list
 * comes out.
 */
#include "RecordUploadParser.h"

#include "AttachmentKind.h"
#include "Refusal.h"

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace kavira::service {

namespace {
using Json = nlohmann::json;

// What a record's own (top-level) value was, as far as the checks need to know.
struct FieldValue
{
    enum class Type
    {
        Null,
        Text,
        Number,
        Other, // true, false, a list or an object
    };
    Type type = Type::Other;
    std::string text;
    double number = 0;
};

class Handler : public nlohmann::json_sax<Json>
{
public:
    // m_key refers to the caller's string, which must outlive the handler; m_name is the same key
    // in quotes, for messages.
    Handler(const std::string& key, bool entries, std::size_t inputSize)
        : m_key(key), m_name("\"" + key + "\""), m_entries(entries), m_inputSize(inputSize)
    {}

    std::vector<RecordUpload> take()
    {
        // An empty list gives no records and is accepted; a missing one is refused.
        if (!m_listSeen) {
            refuseShape();
        }
        return std::move(m_records);
    }

    bool null() override { return scalar("null", FieldValue{FieldValue::Type::Null, {}, 0}); }
    bool boolean(bool value) override
    {
        return scalar(value ? "true" : "false", FieldValue{FieldValue::Type::Other, {}, 0});
    }
    bool number_integer(number_integer_t value) override
    {
        // The body keeps all digits while the double may round: 9007199254740993 is stored as
        // written, but the field holds 9007199254740992.
        return scalar(std::to_string(value),
                      FieldValue{FieldValue::Type::Number, {}, static_cast<double>(value)});
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        return scalar(std::to_string(value),
                      FieldValue{FieldValue::Type::Number, {}, static_cast<double>(value)});
    }
    bool number_float(number_float_t value, const string_t&) override
    {
        // Written as a parsed document writes it, so stored records read back as before.
        return scalar(Json(value).dump(), FieldValue{FieldValue::Type::Number, {}, value});
    }
    bool string(string_t& value) override
    {
        // The value arrives decoded; dump() puts quotes and escapes back for the body, while the
        // field keeps the decoded text.
        return scalar(Json(value).dump(), FieldValue{FieldValue::Type::Text, value, 0});
    }
    bool binary(binary_t&) override { refuse("The " + m_name + " value is not valid JSON."); }

    bool start_object(std::size_t) override
    {
        if (m_frames.empty()) {
            m_frames.emplace_back(true);
            return true;
        }
        if (atListValue()) {
            refuseShape();
        }
        if (inList()) {
            // A record begins.
            ++m_number;
            // The previous record was moved out, so its leftovers are cleared before the next one
            // fills them.
            m_record = RecordUpload();
            m_fields.clear();
            m_body.clear();
        } else {
            // This must precede open(): the comma and the field belong to the container, which is
            // still the top frame here.
            valueStarts(FieldValue{});
        }
        open(true, "{");
        return true;
    }

    bool key(string_t& name) override
    {
        Frame& frame = m_frames.back();
        for (const std::string& seen : frame.keys) {
            if (seen == name) {
                refuse(which() + " names \"" + name + "\" twice.");
            }
        }
        frame.keys.push_back(name);
        if (inRecord()) {
            separate();
            m_body += Json(name).dump();
            m_body += ':';
        }
        return true;
    }

    bool end_object() override
    {
        // Asked before close(), which removes the frame; finishRecord() runs after it, when the
        // body has its closing brace.
        const bool recordEnds = inRecord() && m_frames.size() == RecordDepth;
        close("}");
        if (recordEnds) {
            finishRecord();
        }
        return true;
    }

    bool start_array(std::size_t) override
    {
        if (m_frames.empty()) {
            refuseShape();
        }
        if (atListValue()) {
            m_listSeen = true;
            // Pushed directly, not through open(), because the list's bracket is not part of a
            // record's text.
            m_frames.emplace_back(false, true);
            return true;
        }
        if (inList()) {
            // The count rises only when a record begins, so the one at fault is one further: after
            // two records the message names Record 3.
            refuse("Record " + std::to_string(m_number + 1) + " of " + m_name + " is not an object.");
        }
        valueStarts(FieldValue{});
        open(false, "[");
        return true;
    }

    bool end_array() override
    {
        close("]");
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        refuse("The " + m_name + " value is not valid JSON.");
    }

private:
    // The top-level object, the list and a record.
    static constexpr std::size_t RecordDepth = 3;
    static constexpr std::size_t LargeRecord = 64 * 1024;

    struct Frame
    {
        explicit Frame(bool object, bool list = false) : isObject(object), isList(list) {}
        bool isObject;
        // True for the list of records alone; other arrays have both flags false.
        bool isList;
        bool first = true;
        std::vector<std::string> keys;
    };

    [[noreturn]] void refuse(const std::string& message)
    {
        throw Refusal(ErrorCode::RecordsInvalid, message);
    }
    [[noreturn]] void refuseShape()
    {
        refuse("The " + m_name + " value must be an object with a " + m_name + " list.");
    }

    std::string which() const
    {
        return inRecord() ? "Record " + std::to_string(m_number) + " of " + m_name
                          : "The " + m_name + " value";
    }
    // The next value is the top-level value of the list's key.
    bool atListValue() const
    {
        return m_frames.size() == 1 && !m_frames[0].keys.empty() && m_frames[0].keys.back() == m_key;
    }
    bool inList() const { return !m_frames.empty() && m_frames.back().isList; }
    // Inside a record of the list (values beside the list are read and ignored).
    bool inRecord() const { return m_frames.size() >= RecordDepth && m_frames[1].isList; }

    // A record grown large gets room for all the input at once (doubling step by step would copy it
    // and leave the freed steps resident); untouched room costs no memory.
    void roomForLargeRecord()
    {
        if (m_body.size() > LargeRecord && m_body.capacity() < m_inputSize) {
            // Afterwards the capacity exceeds the input size, so this happens once per record: 800
            // KiB of input reserves 900 KiB. The spare eighth helps where rewriting makes text
            // longer, as with 1e5, which becomes 100000.0.
            m_body.reserve(m_inputSize + m_inputSize / 8);
        }
    }

    void separate()
    {
        Frame& frame = m_frames.back();
        if (!frame.first) {
            m_body += ',';
        }
        frame.first = false;
    }

    // A value begins in the current container: the comma of a list, the field of a record.
    void valueStarts(FieldValue value)
    {
        if (!inRecord()) {
            return;
        }
        // In an object key() has already written the comma. For {"a":[1,2]} the name and the 1
        // come first in their containers and get none, and the 2 gets one.
        if (!m_frames.back().isObject) {
            separate();
        }
        // Deeper values are skipped, so a GUID inside a nested object is not taken for the
        // record's own.
        if (m_frames.size() == RecordDepth) {
            m_fields[m_frames.back().keys.back()] = std::move(value);
        }
    }

    void open(bool isObject, const char* text)
    {
        if (m_frames.size() >= static_cast<std::size_t>(RecordUploadParser::MaxDepth)) {
            refuse("The " + m_name + " value is nested too deeply.");
        }
        // The frame is pushed before the text is written, and close() writes before it pops, so
        // that a record's own braces count as inside it.
        m_frames.emplace_back(isObject);
        if (inRecord()) {
            m_body += text;
        }
    }

    void close(const char* text)
    {
        if (inRecord()) {
            m_body += text;
        }
        m_frames.pop_back();
    }

    bool scalar(const std::string& text, FieldValue value)
    {
        if (m_frames.empty() || atListValue()) {
            refuseShape();
        }
        if (inList()) {
            refuse("Record " + std::to_string(m_number + 1) + " of " + m_name + " is not an object.");
        }
        if (inRecord()) {
            valueStarts(std::move(value));
            m_body += text;
            roomForLargeRecord();
        }
        return true;
    }

    const FieldValue* field(const std::string& name) const
    {
        const auto it = m_fields.find(name);
        return it == m_fields.end() ? nullptr : &it->second;
    }

    void finishRecord()
    {
        const std::string prefix = "Record " + std::to_string(m_number) + " of " + m_name;
        const FieldValue* guid = field("GUID");
        // Lists, objects and booleans are of type Other and fail here as a missing field does.
        if (!guid || guid->type != FieldValue::Type::Text || !AttachmentKinds::isValidGuid(guid->text)) {
            refuse(prefix + " has no valid \"GUID\".");
        }
        const FieldValue* lastUpdate = field("lastUpdate");
        if (!lastUpdate || lastUpdate->type != FieldValue::Type::Number ||
            !std::isfinite(lastUpdate->number)) {
            refuse(prefix + " has no numeric \"lastUpdate\".");
        }
        m_record.guid = guid->text;
        m_record.lastUpdate = lastUpdate->number;
        if (m_entries) {
            const FieldValue* folder = field("classGUID");
            if (folder && folder->type != FieldValue::Type::Null && folder->type != FieldValue::Type::Text) {
                refuse(prefix + " has a \"classGUID\" that is not a text.");
            }
            for (AttachmentKind kind : AttachmentKinds::all) {
                const std::string flagKey(AttachmentKinds::flagKey(kind));
                const FieldValue* flag = field(flagKey);
                if (flag && flag->type != FieldValue::Type::Null && flag->type != FieldValue::Type::Number) {
                    refuse(prefix + " has a \"" + flagKey + "\" that is not a number.");
                }
                // Missing, null, 0 and negative flags give false, 1 gives true.
                m_record.keepsAttachment[static_cast<std::size_t>(AttachmentKinds::index(kind))] =
                    flag && flag->type == FieldValue::Type::Number && flag->number > 0;
            }
        }
        m_record.body = std::move(m_body);
        m_body.clear();
        m_records.push_back(std::move(m_record));
    }

    const std::string& m_key;
    const std::string m_name;
    const bool m_entries;
    const std::size_t m_inputSize;
    bool m_listSeen = false;
    std::vector<Frame> m_frames;
    std::size_t m_number = 0;
    RecordUpload m_record;
    std::map<std::string, FieldValue> m_fields;
    std::string m_body;
    std::vector<RecordUpload> m_records;
};
} // namespace

std::vector<RecordUpload> RecordUploadParser::parse(std::string_view json, const std::string& key,
                                                    bool entries)
{
    Handler handler(key, entries, json.size());
    // Refusals thrown by the handler pass through sax_parse; text after the closing brace is a
    // parse error too.
    if (!Json::sax_parse(json.begin(), json.end(), &handler)) {
        throw Refusal(ErrorCode::RecordsInvalid, "The \"" + key + "\" value is not valid JSON.");
    }
    return handler.take();
}

} // namespace kavira::service
