#include "RequestParams.h"

#include <set>

namespace kavira::service {

RequestParams RequestParams::fromQuery(const httplib::Request& request)
{
    RequestParams params;
    for (const auto& [name, value] : request.params) {
        params.m_entries.emplace_back(name, value);
    }
    return params;
}

RequestParams RequestParams::fromForm(const httplib::Request& request)
{
    RequestParams params;
    if (request.is_multipart_form_data()) {
        for (const auto& [name, part] : request.files) {
            params.m_entries.emplace_back(name, part.content);
        }
    } else {
        // A url-encoded body: cpp-httplib has parsed it into params, together with the URL query.
        for (const auto& [name, value] : request.params) {
            params.m_entries.emplace_back(name, value);
        }
    }
    return params;
}

std::optional<std::string> RequestParams::get(const std::string& name) const
{
    for (const auto& [key, value] : m_entries) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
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
