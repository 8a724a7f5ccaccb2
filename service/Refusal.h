#pragma once

#include "ErrorCode.h"

#include <stdexcept>
#include <string>

namespace kavira::service {

// Thrown by request handling to refuse a request; becomes an envelope with error_code and a message
// a person can read.
class Refusal : public std::runtime_error
{
public:
    Refusal(ErrorCode code, const std::string& message) : std::runtime_error(message), m_code(code) {}

    ErrorCode code() const { return m_code; }

private:
    ErrorCode m_code;
};

} // namespace kavira::service
