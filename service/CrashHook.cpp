/*
 * Keeps one process-wide hook, made at first use, and calls it with the point's name only when one
 * is set.
 */
#include "CrashHook.h"

namespace kavira::service {

namespace {
CrashHook::Hook& installed()
{
    static CrashHook::Hook hook;
    return hook;
}
} // namespace

void CrashHook::install(Hook hook)
{
    installed() = std::move(hook);
}

void CrashHook::reached(std::string_view point)
{
    if (installed()) {
        installed()(point);
    }
}

} // namespace kavira::service
