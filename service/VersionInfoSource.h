#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kavira::service {

// The "data" answered by versionInfo: the JSON object of --version-info, or version "1.0".
class VersionInfoSource
{
public:
    // Throws std::runtime_error when the file cannot be read or a known key has the wrong type.
    static nlohmann::ordered_json load(const std::string& file);
};

} // namespace kavira::service
