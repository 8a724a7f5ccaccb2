// kavira_engine.dll on Qt: the engine's C interface over QtEngine.
#define KAVIRA_ENGINE_IMPLEMENTATION
#include "QtEngine.h"
#include "kavira_engine.h"

#include <cstdio>
#include <iostream>
#include <shellscalingapi.h>
#include <string>

using kavira::QtEngine;

struct KvMessenger
{
    // Borrowed: KvEngineDestroy() deletes the QtEngine through the KvEngine that holds this
    // messenger.
    QtEngine* engine;
};

struct KvPluginRegistrar
{
    KvMessenger* messenger;
};

// One engine object serves as engine, view controller, view, registrar and messenger: the handles
// are views of it.
struct KvEngine
{
    // The order of these members matters: messenger copies engine while it is initialised, so
    // engine must be declared first.
    QtEngine* engine;
    KvMessenger messenger{engine};
    // Points into the same object, so a KvEngine must stay at its address and must not be copied
    // or moved.
    KvPluginRegistrar registrar{&messenger};
};

struct KvViewController
{
    // Owned from a successful KvViewControllerCreate() on; KvViewControllerDestroy() destroys it
    // with the controller.
    KvEngine* engine;
};

extern "C" {

KAVIRA_ENGINE_API KvEngineRef KvEngineCreate(const KvEngineProperties* properties)
{
    QtEngine* engine = QtEngine::create(*properties);
    // The braces set only the first member; messenger and registrar follow from their default
    // initialisers.
    return engine ? new KvEngine{engine} : nullptr;
}

KAVIRA_ENGINE_API BOOL KvEngineDestroy(KvEngineRef engine)
{
    // A null handle is accepted and still reports TRUE. The messenger and registrar handles end
    // with the engine.
    if (engine) {
        delete engine->engine;
        delete engine;
    }
    return TRUE;
}

KAVIRA_ENGINE_API KvMessengerRef KvEngineGetMessenger(KvEngineRef engine)
{
    return &engine->messenger;
}

// The plugin name is ignored: each call for one engine returns the same registrar.
KAVIRA_ENGINE_API KvPluginRegistrarRef KvEngineGetPluginRegistrar(KvEngineRef engine, const char*)
{
    return &engine->registrar;
}

KAVIRA_ENGINE_API void KvEngineReloadSystemFonts(KvEngineRef engine)
{
    engine->engine->reloadSystemFonts();
}

KAVIRA_ENGINE_API void KvEngineSetNextFrameCallback(KvEngineRef engine, KvFrameCallback callback,
                                                    void* userData)
{
    engine->engine->setNextFrameCallback(callback, userData);
}

KAVIRA_ENGINE_API KvViewControllerRef KvViewControllerCreate(int width, int height, KvEngineRef engine)
{
    // A failed start destroys the engine here, so the caller must not destroy it again after a
    // null result.
    if (!engine->engine->startView(width, height)) {
        KvEngineDestroy(engine);
        return nullptr;
    }
    return new KvViewController{engine};
}

KAVIRA_ENGINE_API void KvViewControllerDestroy(KvViewControllerRef controller)
{
    // The engine goes first because its pointer is read from the controller.
    KvEngineDestroy(controller->engine);
    delete controller;
}

KAVIRA_ENGINE_API KvViewRef KvViewControllerGetView(KvViewControllerRef controller)
{
    // The view handle is the controller's own address under another type, given out only while
    // there is a native window. KvViewGetHwnd() casts it back, so it accepts no other pointer.
    return controller->engine->engine->viewWindow() ? reinterpret_cast<KvViewRef>(controller) : nullptr;
}

KAVIRA_ENGINE_API void KvViewControllerForceRedraw(KvViewControllerRef controller)
{
    controller->engine->engine->forceRedraw();
}

KAVIRA_ENGINE_API BOOL KvViewControllerHandleTopLevelWindowProc(KvViewControllerRef controller, HWND window,
                                                                UINT message, WPARAM wparam, LPARAM lparam,
                                                                LRESULT* result)
{
    return controller->engine->engine->handleTopLevelMessage(window, message, wparam, lparam, result);
}

KAVIRA_ENGINE_API HWND KvViewGetHwnd(KvViewRef view)
{
    return reinterpret_cast<KvViewControllerRef>(view)->engine->engine->viewWindow();
}

KAVIRA_ENGINE_API KvMessengerRef KvPluginRegistrarGetMessenger(KvPluginRegistrarRef registrar)
{
    return registrar ? registrar->messenger : nullptr;
}

KAVIRA_ENGINE_API void KvMessengerBindChannel(KvMessengerRef messenger, const char* channel)
{
    if (messenger && channel) {
        messenger->engine->bindChannel(channel);
    }
}

KAVIRA_ENGINE_API UINT KvGetDpiForMonitor(HMONITOR monitor)
{
    UINT x = 96;
    UINT y = 96;
    // A failed query counts as 96 DPI, which is a scale of 1. The effective DPI is the same on
    // both axes, so x is enough.
    return GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) == S_OK ? x : 96;
}

KAVIRA_ENGINE_API void KvResyncOutputStreams(void)
{
    // This library may have a C runtime of its own: reopen its streams on the new console too.
    FILE* reopened = nullptr;
    freopen_s(&reopened, "CONOUT$", "w", stdout);
    freopen_s(&reopened, "CONOUT$", "w", stderr);
    std::ios::sync_with_stdio();
}

} // extern "C"
