#pragma once

#include <stdexcept>

namespace kavira::service {

// The disk of the data folder has no room left (or its quota is used up): a write of the database or
// of an upload failed for that reason. Requests that needed the write are refused with a clear
// message; everything already stored stays readable.
class StorageFull : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace kavira::service
