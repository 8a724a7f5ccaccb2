#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavira::service {

// The named text values of a request: the URL query of a GET, the text parts of a multipart form or
// the fields of a url-encoded form of a POST. A name given twice makes the request malformed.
class RequestParams
{
public:
    // "a=1&b=two+words": form-decoded; a name without "=" has an empty value.
    static RequestParams fromQueryText(std::string_view query);

    void add(std::string name, std::string value);
    void append(const RequestParams& other);

    std::optional<std::string> get(const std::string& name) const;
    // The first value of that name without copying it (record uploads are large); null when absent.
    const std::string* find(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return m_entries; }
    // The first name that appears more than once, if any.
    std::optional<std::string> repeatedName() const;

private:
    std::vector<std::pair<std::string, std::string>> m_entries;
};

} // namespace kavira::service
