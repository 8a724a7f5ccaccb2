#pragma once

#include <httplib.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavira::service {

// The named text values of a request: the URL query of a GET, the text parts of a multipart form or
// the fields of a url-encoded form of a POST. A name given twice makes the request malformed.
class RequestParams
{
public:
    static RequestParams fromQuery(const httplib::Request& request);
    static RequestParams fromForm(const httplib::Request& request);

    std::optional<std::string> get(const std::string& name) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return m_entries; }
    // The first name that appears more than once, if any.
    std::optional<std::string> repeatedName() const;

private:
    std::vector<std::pair<std::string, std::string>> m_entries;
};

} // namespace kavira::service
