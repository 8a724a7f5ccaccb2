#pragma once

#include "ErrorCode.h"

#include <nlohmann/json.hpp>
#include <string>

namespace kavira::service {

// The reply envelope {"error_code", "error_message", "data"} of every JSON reply.
class ApiReply
{
public:
    static std::string accepted(const nlohmann::ordered_json& data);
    // Splices already serialised data into the envelope without parsing it again.
    static std::string acceptedRaw(const std::string& dataJson);
    static std::string refused(ErrorCode code, const std::string& message);
    static constexpr const char* ContentType = "application/json; charset=utf-8";
};

} // namespace kavira::service
