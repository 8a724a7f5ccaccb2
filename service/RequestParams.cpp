/*
 * Turns query text into an ordered list of name and value pairs and looks values up in it. Repeats
 * are kept rather than merged, so that repeatedName can report them to the caller.
 */
#include "RequestParams.h"

#include "UrlEncoding.h"

#include <set>

namespace kavira::service {

RequestParams RequestParams::fromQueryText(std::string_view query)
{
    RequestParams params;
    std::size_t start = 0;
    // Splitting comes before decoding, so an encoded "&" or "=" stays part of its value. Empty
    // pairs, as in "a=1&&b=2", are skipped.
    while (start < query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos) {
            end = query.size();
        }
        const std::string_view pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) {
            continue;
        }
        // Only the first "=" separates: "t=a=b" gives the name "t" and the value "a=b".
        const auto equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        params.add(UrlEncoding::decode(name, true), UrlEncoding::decode(value, true));
    }
    return params;
}

void RequestParams::add(std::string name, std::string value)
{
    m_entries.emplace_back(std::move(name), std::move(value));
}

void RequestParams::append(const RequestParams& other)
{
    m_entries.insert(m_entries.end(), other.m_entries.begin(), other.m_entries.end());
}

std::optional<std::string> RequestParams::get(const std::string& name) const
{
    const std::string* value = find(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// The pointer refers into m_entries, so a later add or append can invalidate it.
const std::string* RequestParams::find(std::string_view name) const
{
    for (const auto& [key, value] : m_entries) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

std::optional<std::string> RequestParams::repeatedName() const
{
    std::set<std::string> seen;
    for (const auto& entry : m_entries) {
        if (!seen.insert(entry.first).second) {
            return entry.first;
        }
    }
    return std::nullopt;
}

} // namespace kavira::service
