/*
 * Reads the version information and checks its known keys before handing it on, so that a bad file
 * fails at loading with a message naming it. Keys it does not know pass through unchanged, and the
 * order of the keys is kept.
 */
#include "VersionInfoSource.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace kavira::service {

namespace {
// Digits, then optionally a dot and more digits: "1", "1.1", "10.25".
bool isDecimalText(std::string_view text)
{
    // Refusing an empty part rules out "1.", ".5" and "."; "1.2.3" fails because the part after
    // the first dot still holds a dot.
    const auto digits = [](std::string_view part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto dot = text.find('.');
    return dot == std::string_view::npos ? digits(text)
                                         : digits(text.substr(0, dot)) && digits(text.substr(dot + 1));
}
} // namespace

nlohmann::ordered_json VersionInfoSource::load(const std::string& file)
{
    if (file.empty()) {
        // A single pair that starts with a string makes a JSON object here, not an array.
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
    // Always throws, so each check below can rely on those before it: keys are looked up only once
    // the value is known to be an object.
    const auto fail = [&](const std::string& what) {
        throw std::runtime_error("the version information file " + file + ": " + what);
    };
    if (!info.is_object()) {
        fail("must hold one JSON object");
    }
    // The client compares "version" as a decimal number written as text.
    if (!info.contains("version") || !info["version"].is_string() ||
        !isDecimalText(info["version"].get<std::string>())) {
        fail("\"version\" must be a text holding a decimal number, such as \"1.1\"");
    }
    for (const char* key : {"upgrade_url", "help_url"}) {
        if (info.contains(key) && !info[key].is_string()) {
            fail(std::string("\"") + key + "\" must be a text");
        }
    }
    // The key is optional, but 1.0, true and "1" are all refused when it is present.
    if (info.contains("force") && !info["force"].is_number_integer()) {
        fail("\"force\" must be an integer (1: the update cannot be declined)");
    }
    return info;
}

} // namespace kavira::service
