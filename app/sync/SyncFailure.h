#pragma once

#include <stdexcept>
#include <string>

namespace kavira {

// A synchronisation pass could not go on: no signed-in user or token, the stamps request failed or
// was refused, or the signed-in user changed while the pass ran. The text is shown to the user and
// written to the file log; it never holds a secret.
class SyncFailure : public std::runtime_error
{
public:
    explicit SyncFailure(const std::string& what) : std::runtime_error(what) {}
};

} // namespace kavira
