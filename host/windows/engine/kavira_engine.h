// The application engine's C interface: the library kavira_engine.dll runs the application library
// in a child window of the host. The host reaches it only through these functions (its import
// library is made from kavira_engine.def), so an engine built with another compiler still fits.
// Texts are UTF-8 unless they are paths, which are UTF-16 like every Windows path.
#pragma once

#include <stddef.h>
#include <windows.h>

#if defined(KAVIRA_ENGINE_IMPLEMENTATION)
#define KAVIRA_ENGINE_API __declspec(dllexport)
#else
#define KAVIRA_ENGINE_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KvEngine* KvEngineRef;
typedef struct KvViewController* KvViewControllerRef;
typedef struct KvView* KvViewRef;
typedef struct KvPluginRegistrar* KvPluginRegistrarRef;
typedef struct KvMessenger* KvMessengerRef;

// What the engine needs to start the application.
typedef struct
{
    const wchar_t* assetsPath;     // the folder of the application's assets
    const wchar_t* icuDataPath;    // the ICU data file
    const wchar_t* appLibraryPath; // the application library
    const char* entrypoint;        // null: the application library's default entry
    int entrypointArgc;
    const char** entrypointArgv; // UTF-8, without the program name
} KvEngineProperties;

typedef void (*KvFrameCallback)(void* userData);

// Engine. Null when the engine cannot start. A created engine is destroyed either by
// KvEngineDestroy or, once handed to a view controller, by KvViewControllerDestroy.
KAVIRA_ENGINE_API KvEngineRef KvEngineCreate(const KvEngineProperties* properties);
KAVIRA_ENGINE_API BOOL KvEngineDestroy(KvEngineRef engine);
KAVIRA_ENGINE_API KvMessengerRef KvEngineGetMessenger(KvEngineRef engine);
// The registrar through which the plugin called pluginName binds its channels.
KAVIRA_ENGINE_API KvPluginRegistrarRef KvEngineGetPluginRegistrar(KvEngineRef engine, const char* pluginName);
KAVIRA_ENGINE_API void KvEngineReloadSystemFonts(KvEngineRef engine);
// Called once, on the window's thread, after the next frame was drawn.
KAVIRA_ENGINE_API void KvEngineSetNextFrameCallback(KvEngineRef engine, KvFrameCallback callback,
                                                    void* userData);

// View controller of width x height physical pixels. It takes the engine over (also when it fails,
// then destroying it) and runs it. Null when no view can be made.
KAVIRA_ENGINE_API KvViewControllerRef KvViewControllerCreate(int width, int height, KvEngineRef engine);
KAVIRA_ENGINE_API void KvViewControllerDestroy(KvViewControllerRef controller);
KAVIRA_ENGINE_API KvViewRef KvViewControllerGetView(KvViewControllerRef controller);
KAVIRA_ENGINE_API void KvViewControllerForceRedraw(KvViewControllerRef controller);
// Offers a message of the top-level window to the engine before the window handles it. Returns
// TRUE when the engine consumed it; *result is then the message's result.
KAVIRA_ENGINE_API BOOL KvViewControllerHandleTopLevelWindowProc(KvViewControllerRef controller, HWND window,
                                                                UINT message, WPARAM wparam, LPARAM lparam,
                                                                LRESULT* result);

KAVIRA_ENGINE_API HWND KvViewGetHwnd(KvViewRef view);

// A plugin binds a channel of the engine's messenger; the engine serves the channel with what the
// plugin stands for.
KAVIRA_ENGINE_API KvMessengerRef KvPluginRegistrarGetMessenger(KvPluginRegistrarRef registrar);
KAVIRA_ENGINE_API void KvMessengerBindChannel(KvMessengerRef messenger, const char* channel);

KAVIRA_ENGINE_API UINT KvGetDpiForMonitor(HMONITOR monitor);
// After the process's standard streams were reopened (a new console), the engine's own output
// follows them again.
KAVIRA_ENGINE_API void KvResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif
