#include "StartConsole.h"

#include "engine/AppEngine.h"

#include <cstdio>
#include <io.h>
#include <iostream>
#include <windows.h>

namespace kavira {

namespace {

void openConsole()
{
    if (!AllocConsole()) {
        return;
    }
    // A stream that cannot be reopened on the console writes where standard output now goes.
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0) {
        _dup2(_fileno(stdout), 1);
    }
    if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0) {
        _dup2(_fileno(stdout), 2);
    }
    std::ios::sync_with_stdio();
    AppEngine::resyncOutputStreams();
}

} // namespace

void prepareConsole()
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
        openConsole();
    }
}

} // namespace kavira
