#include "ApiReply.h"

namespace kavira::service {

std::string ApiReply::accepted(const nlohmann::ordered_json& data)
{
    return acceptedRaw(data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string ApiReply::acceptedRaw(const std::string& dataJson)
{
    return R"({"error_code":0,"error_message":"","data":)" + dataJson + "}";
}

std::string ApiReply::refused(ErrorCode code, const std::string& message)
{
    nlohmann::ordered_json reply;
    reply["error_code"] = static_cast<int>(code);
    reply["error_message"] = message;
    // An empty object rather than null: readers that take "data" as an object never meet another type.
    reply["data"] = nlohmann::ordered_json::object();
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace kavira::service
