/*
 * Hands each plugin library a registrar obtained from the engine under that plugin's name.
 */
#include "RegisteredPlugins.h"

#include "engine/AppEngine.h"
#include "kavira_plugins.h"

namespace kavira {

// The engine must already be running, since the registrars are requested from it at once.
void registerPlugins(AppEngine& engine)
{
    AudioPlaybackPluginRegister(engine.registrarForPlugin("AudioPlaybackPlugin"));
    ConnectivityPluginRegister(engine.registrarForPlugin("ConnectivityPlugin"));
    WindowSizePluginRegister(engine.registrarForPlugin("WindowSizePlugin"));
    AudioRecordingPluginRegister(engine.registrarForPlugin("AudioRecordingPlugin"));
    UrlOpenerPluginRegister(engine.registrarForPlugin("UrlOpenerPlugin"));
}

} // namespace kavira
