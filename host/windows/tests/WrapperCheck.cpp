// host-wrapper-check.exe: the host's engine wrapper against the engine library, without a window.
// It asks for a plugin registrar before any view controller runs the engine, and prints what it got;
// the wine tests read its output and the engine's log.
#include "AppEngine.h"
#include "EngineProject.h"

#include <cstdio>

int wmain()
{
    const kavira::EngineProject project(L"data");
    kavira::AppEngine engine(project);
    const KvPluginRegistrarRef registrar = engine.registrarForPlugin("AudioPlaybackPlugin");
    std::printf("created %d registrar %s\n", engine.created() ? 1 : 0, registrar ? "given" : "none");
    std::fflush(stdout);
    return 0;
}
