#pragma once

#include <functional>
#include <string_view>

namespace kavira::service {

// Named points of the attachment commit where the tests' build of the service can be made to die
// (SIGKILL), to prove that a crash at any of them loses nothing acknowledged. The installed program
// never sets a hook, so reached() does nothing there.
class CrashHook
{
public:
    using Hook = std::function<void(std::string_view point)>;

    static void install(Hook hook);
    static void reached(std::string_view point);
};

} // namespace kavira::service
