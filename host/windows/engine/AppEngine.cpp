/*
 * Wraps the engine's C handle and keeps track of who must destroy it. The constructor creates the
 * engine and owns it until relinquish passes the handle to a view controller. The handle is kept
 * afterwards, so font reloads and frame callbacks still go through this object, and plugin
 * registrars are handed out only from then on.
 */
#include "AppEngine.h"

#include "EngineProject.h"

#include <iostream>
#include <utility>
#include <vector>

namespace kavira {

AppEngine::AppEngine(const EngineProject& project)
{
    // The pointers borrow the project's strings, and this array itself is gone once the
    // constructor returns.
    std::vector<const char*> argv;
    argv.reserve(project.entrypointArguments().size());
    for (const std::string& argument : project.entrypointArguments()) {
        argv.push_back(argument.c_str());
    }
    KvEngineProperties properties{};
    properties.assetsPath = project.assetsPath().c_str();
    properties.icuDataPath = project.icuDataPath().c_str();
    properties.appLibraryPath = project.appLibraryPath().c_str();
    properties.entrypoint = nullptr;
    properties.entrypointArgc = static_cast<int>(argv.size());
    properties.entrypointArgv = argv.empty() ? nullptr : argv.data();
    m_engine = KvEngineCreate(&properties);
}

AppEngine::~AppEngine()
{
    if (m_engine && m_owned) {
        KvEngineDestroy(m_engine);
    }
}

void AppEngine::reloadSystemFonts()
{
    if (m_engine) {
        KvEngineReloadSystemFonts(m_engine);
    }
}

void AppEngine::setNextFrameCallback(std::function<void()> callback)
{
    if (!m_engine) {
        return;
    }
    m_nextFrame = std::move(callback);
    // The engine gets this as userData, so the object must still exist when the frame arrives.
    KvEngineSetNextFrameCallback(m_engine, &AppEngine::onNextFrame, this);
}

KvPluginRegistrarRef AppEngine::registrarForPlugin(const std::string& pluginName)
{
    if (!m_engine || m_owned) {
        std::cerr << "Cannot get plugin registrar on an engine that isn't running; call Run first."
                  << std::endl;
        return nullptr;
    }
    return KvEngineGetPluginRegistrar(m_engine, pluginName.c_str());
}

KvEngineRef AppEngine::relinquish()
{
    m_owned = false;
    return m_engine;
}

UINT AppEngine::monitorDpi(HMONITOR monitor)
{
    return KvGetDpiForMonitor(monitor);
}

void AppEngine::resyncOutputStreams()
{
    KvResyncOutputStreams();
}

void AppEngine::onNextFrame(void* userData)
{
    auto* engine = static_cast<AppEngine*>(userData);
    // The callback may set the next one; move it out first.
    std::function<void()> callback = std::move(engine->m_nextFrame);
    // A moved-from std::function has unspecified content, so it is emptied here, before the
    // callback can store a new one.
    engine->m_nextFrame = nullptr;
    if (callback) {
        callback();
    }
}

} // namespace kavira
