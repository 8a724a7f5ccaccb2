#include "VersionInfoSource.h"

#include <fstream>
#include <regex>
#include <stdexcept>

namespace kavira::service {

nlohmann::ordered_json VersionInfoSource::load(const std::string& file)
{
    if (file.empty()) {
        return nlohmann::ordered_json{{"version", "1.0"}};
    }
    std::ifstream in(file);
    if (!in) {
        throw std::runtime_error("cannot read the version information file " + file);
    }
    nlohmann::ordered_json info;
    try {
        info = nlohmann::ordered_json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("the version information file " + file + " is not valid JSON: " + e.what());
    }
    const auto fail = [&](const std::string& what) {
        throw std::runtime_error("the version information file " + file + ": " + what);
    };
    if (!info.is_object()) {
        fail("must hold one JSON object");
    }
    // The client compares "version" as a decimal number written as text.
    if (!info.contains("version") || !info["version"].is_string() ||
        !std::regex_match(info["version"].get<std::string>(), std::regex(R"([0-9]+(\.[0-9]+)?)"))) {
        fail("\"version\" must be a text holding a decimal number, such as \"1.1\"");
    }
    for (const char* key : {"upgrade_url", "help_url"}) {
        if (info.contains(key) && !info[key].is_string()) {
            fail(std::string("\"") + key + "\" must be a text");
        }
    }
    if (info.contains("force") && !info["force"].is_number_integer()) {
        fail("\"force\" must be an integer (1: the update cannot be declined)");
    }
    return info;
}

} // namespace kavira::service
