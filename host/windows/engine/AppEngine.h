#pragma once

#include "kavira_engine.h"

#include <functional>
#include <string>

namespace kavira {

class EngineProject;

// The application engine as the host sees it. Created from a project; a view controller then
// takes it over and runs it (see ViewController).
class AppEngine
{
public:
    explicit AppEngine(const EngineProject& project);
    // Destroys the engine unless a view controller took it over.
    ~AppEngine();

    AppEngine(const AppEngine&) = delete;
    AppEngine& operator=(const AppEngine&) = delete;

    // Whether the engine library could create the engine at all.
    bool created() const { return m_engine != nullptr; }

    void reloadSystemFonts();
    // The callback runs once, after the next frame was drawn.
    void setNextFrameCallback(std::function<void()> callback);
    // Null, with a message on standard error, while no view controller runs the engine.
    KvPluginRegistrarRef registrarForPlugin(const std::string& pluginName);

    // Hands the engine to a view controller, which owns and runs it from now on.
    KvEngineRef relinquish();

    static UINT monitorDpi(HMONITOR monitor);
    static void resyncOutputStreams();

private:
    static void onNextFrame(void* userData);

    KvEngineRef m_engine = nullptr;
    bool m_owned = true;
    std::function<void()> m_nextFrame;
};

} // namespace kavira
