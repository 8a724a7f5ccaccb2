// TestEngine: a test double of the application engine library (kavira_engine.dll) for the wine
// tests of the host. It runs no application: it writes what the host asks of it to the test log
// (KAVIRA_TEST_LOG), shows a plain view window, "draws" a frame when asked to redraw, and after
// that frame plays a script of what a user or the system would do (KAVIRA_TEST_ENGINE_SCRIPT,
// comma-separated, default "observe,close"):
//   observe            log the host window: title, placement, visibility, DPI, the view in it
//   theme:N|theme:none set or delete AppsUseLightTheme, then announce a colourisation change
//   font               announce a change of the installed fonts
//   dpi:D:L:T:R:B      announce a move to a monitor of D DPI, suggesting that rectangle
//   offer              send the window a message that the engine consumes, log the result
//   close              close the window
// KAVIRA_TEST_ENGINE_FAIL=engine refuses to create the engine, =view refuses the view.
#define KAVIRA_ENGINE_IMPLEMENTATION
#include "TestLog.h"
#include "kavira_engine.h"

#include <cstdio>
#include <io.h>
#include <shellscalingapi.h>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>

using namespace kavira::testdouble;

// Declared ahead because the registrar points to its engine while the engine lists its registrars.
struct KvEngine;

// Has no state: only its address counts, which lets KvMessengerBindChannel() tell a real messenger
// from a null one.
struct KvMessenger
{
};

struct KvPluginRegistrar
{
    std::string name;
    // Borrowed; the engine owns the registrar and deletes it in destroyEngine().
    KvEngine* engine;
};

struct KvEngine
{
    // Set once KvViewControllerCreate() has succeeded; until then KvEngineGetPluginRegistrar()
    // refuses.
    bool running = false;
    KvFrameCallback nextFrame = nullptr;
    void* nextFrameData = nullptr;
    KvMessenger messenger;
    // Owned. Separate allocations keep the handles given out valid while the vector grows.
    std::vector<KvPluginRegistrar*> registrars;
};

struct KvView
{
    // Belongs to the controller that contains this view; the address of the KvView is the handle
    // the host gets.
    HWND window = nullptr;
};

struct KvViewController
{
    KvEngine* engine = nullptr;
    KvView view;
    std::vector<std::string> script;
    // Index of the next script step to run; equal to the script's size when all are done.
    size_t nextStep = 0;
};

namespace {

// Both are posted to the view window and handled in viewProc(): kFrameDrawn stands for a finished
// frame, and kScriptStep runs one step and posts itself again.
constexpr UINT kFrameDrawn = WM_APP + 1;
constexpr UINT kScriptStep = WM_APP + 2;
// Offered to the engine first by the host; the engine consumes it with this result.
constexpr UINT kConsumedMessage = WM_APP + 7;
// Differs from the 0 that DefWindowProcW returns for an unknown message, so the log shows whether
// the engine's result came back through the host.
constexpr LRESULT kConsumedResult = 75;
constexpr const wchar_t* kViewClass = L"KaviraTestEngineView";

std::string rectText(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// An empty text gives no parts and a separator at the end adds none, but one in the middle can
// give an empty part: "a,,b" becomes "a", "" and "b".
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

bool consoleAttached()
{
    // CONOUT$ can be opened only by a process that has a console, so the attempt itself is the
    // answer.
    HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(output);
    return true;
}

// Whether the C runtime's stream writes to a console (this library shares the host's runtime). A
// console opened for writing only answers no GetConsoleMode; its type tells.
bool onConsole(FILE* stream)
{
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) == FILE_TYPE_CHAR;
}

// Shared by KvEngineDestroy(), a refused view and KvViewControllerDestroy(), so each of these ways
// to end an engine leaves the same log line.
void destroyEngine(KvEngine* engine)
{
    for (KvPluginRegistrar* registrar : engine->registrars) {
        delete registrar;
    }
    delete engine;
    appendLog("engine-destroy");
}

HWND hostOf(const KvViewController* controller)
{
    // The host's window once it has adopted the view; before that, the message-only parent.
    return GetAncestor(controller->view.window, GA_PARENT);
}

void observe(const KvViewController* controller)
{
    HWND host = hostOf(controller);
    RECT frame{};
    GetWindowRect(host, &frame);
    RECT client{};
    GetClientRect(host, &client);
    RECT view{};
    GetClientRect(controller->view.window, &view);
    // Client rectangles start at 0,0, so equal right and bottom edges mean equal sizes.
    const bool viewFills = view.right == client.right && view.bottom == client.bottom;
    appendLog("window title=" + hex(windowTitle(host)) + " rect=" + rectText(frame) +
              " visible=" + std::to_string(IsWindowVisible(host) ? 1 : 0) +
              " view-fills-client=" + std::to_string(viewFills ? 1 : 0) +
              " view-focused=" + std::to_string(GetFocus() == controller->view.window ? 1 : 0));
}

void setLightTheme(const std::string& value)
{
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    if (value == "none") {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
    } else {
        // The text must begin with a number, as std::stoul throws otherwise.
        const DWORD light = static_cast<DWORD>(std::stoul(value));
        RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
    }
}

void runStep(KvViewController* controller, const std::string& step)
{
    HWND host = hostOf(controller);
    const std::vector<std::string> words = split(step, ':');
    // An empty step, as between the commas of "observe,,close", is passed over without a log line.
    if (words.empty()) {
        return;
    }
    const std::string& action = words[0];
    appendLog("step " + step);
    if (action == "observe") {
        observe(controller);
    } else if (action == "theme" && words.size() == 2) {
        setLightTheme(words[1]);
        // Sent, not posted: the host has dealt with the change before the next step runs.
        SendMessageW(host, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    } else if (action == "font") {
        SendMessageW(host, WM_FONTCHANGE, 0, 0);
    } else if (action == "dpi" && words.size() == 6) {
        // "dpi:144:0:0:1800:1200" splits into six words: the action, the DPI and the four edges.
        // Any other count ends as an unknown step.
        const WORD dpi = static_cast<WORD>(std::stoi(words[1]));
        RECT suggested{std::stoi(words[2]), std::stoi(words[3]), std::stoi(words[4]), std::stoi(words[5])};
        // The host gets a pointer to a local rectangle, which is valid because SendMessageW
        // returns only after the message is handled.
        SendMessageW(host, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    } else if (action == "offer") {
        appendLog("offered-result " + std::to_string(SendMessageW(host, kConsumedMessage, 0, 0)));
    } else if (action == "close") {
        // Posted, so that this function and viewProc() are finished with the controller before the
        // host starts to close.
        PostMessageW(host, WM_CLOSE, 0, 0);
    } else {
        // Also reached by a known action with the wrong number of words, such as "theme" without a
        // value.
        appendLog("unknown-step " + step);
    }
}

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null for messages during CreateWindowExW, before the pointer is stored, and again once
    // KvViewControllerDestroy() has cleared it.
    auto* controller = reinterpret_cast<KvViewController*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint marks the area as painted; without it Windows would keep sending WM_PAINT.
        HDC dc = BeginPaint(window, &paint);
        HBRUSH brush = CreateSolidBrush(RGB(0x1A, 0x40, 0xCB));
        FillRect(dc, &paint.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        return 0;
    }
    case kFrameDrawn:
        // Without a callback the redraw has no effect, and the script does not start either.
        if (controller && controller->engine->nextFrame) {
            KvFrameCallback callback = controller->engine->nextFrame;
            // Cleared before the call: the callback runs once, and one that it sets itself is kept
            // for a later frame.
            controller->engine->nextFrame = nullptr;
            appendLog("frame-drawn");
            callback(controller->engine->nextFrameData);
            // Posted after the callback, so that the first step sees what the host did in it, such
            // as showing its window.
            PostMessageW(window, kScriptStep, 0, 0);
        }
        return 0;
    case kScriptStep:
        if (controller && controller->nextStep < controller->script.size()) {
            // The index moves on before the step runs. One step per message lets other posted
            // messages, such as the close, be handled in between.
            runStep(controller, controller->script[controller->nextStep++]);
            PostMessageW(window, kScriptStep, 0, 0);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

extern "C" {

KAVIRA_ENGINE_API KvEngineRef KvEngineCreate(const KvEngineProperties* properties)
{
    if (environment(L"KAVIRA_TEST_ENGINE_FAIL") == L"engine") {
        appendLog("engine-create refused");
        return nullptr;
    }
    appendLog("engine-create");
    // Records the state of the console and the streams at the moment the host creates the engine,
    // which shows what its console setup achieved up to then.
    appendLog("console attached=" + std::to_string(consoleAttached() ? 1 : 0) +
              " stdout=" + std::to_string(onConsole(stdout) ? 1 : 0) +
              " stderr=" + std::to_string(onConsole(stderr) ? 1 : 0));
    appendLog("assets " + utf8(properties->assetsPath));
    appendLog("icu " + utf8(properties->icuDataPath));
    appendLog("app " + utf8(properties->appLibraryPath));
    // A null entrypoint is logged as "default".
    appendLog(std::string("entrypoint ") + (properties->entrypoint ? properties->entrypoint : "default"));
    appendLog("argc " + std::to_string(properties->entrypointArgc));
    for (int i = 0; i < properties->entrypointArgc; ++i) {
        appendLog("arg " + hex(properties->entrypointArgv[i]));
    }
    return new KvEngine;
}

KAVIRA_ENGINE_API BOOL KvEngineDestroy(KvEngineRef engine)
{
    // Null is accepted, and the result is TRUE either way.
    if (engine) {
        destroyEngine(engine);
    }
    return TRUE;
}

KAVIRA_ENGINE_API KvMessengerRef KvEngineGetMessenger(KvEngineRef engine)
{
    return engine ? &engine->messenger : nullptr;
}

KAVIRA_ENGINE_API KvPluginRegistrarRef KvEngineGetPluginRegistrar(KvEngineRef engine, const char* pluginName)
{
    // Logged before the check, so that a request made too early shows up as "not-running". The
    // name must not be null, as it is appended to a std::string.
    appendLog(std::string("registrar ") + pluginName + (engine->running ? "" : " not-running"));
    if (!engine->running) {
        return nullptr;
    }
    engine->registrars.push_back(new KvPluginRegistrar{pluginName, engine});
    return engine->registrars.back();
}

KAVIRA_ENGINE_API void KvEngineReloadSystemFonts(KvEngineRef)
{
    appendLog("reload-fonts");
}

KAVIRA_ENGINE_API void KvEngineSetNextFrameCallback(KvEngineRef engine, KvFrameCallback callback,
                                                    void* userData)
{
    appendLog("next-frame-callback");
    // Holds one callback: a second call replaces the first, and null removes it.
    engine->nextFrame = callback;
    engine->nextFrameData = userData;
}

KAVIRA_ENGINE_API KvViewControllerRef KvViewControllerCreate(int width, int height, KvEngineRef engine)
{
    appendLog("view-controller " + std::to_string(width) + "x" + std::to_string(height));
    if (environment(L"KAVIRA_TEST_ENGINE_FAIL") == L"view") {
        appendLog("view-controller refused");
        // A refusal uses up the engine, as in the Qt library: after a null result the caller must
        // not destroy it.
        destroyEngine(engine);
        return nullptr;
    }
    // Kept across calls, since a window class can be registered only once in a process; a failed
    // attempt is repeated next time.
    static bool classRegistered = false;
    if (!classRegistered) {
        WNDCLASSW viewClass{};
        viewClass.lpfnWndProc = viewProc;
        viewClass.hInstance = GetModuleHandleW(nullptr);
        viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        viewClass.lpszClassName = kViewClass;
        classRegistered = RegisterClassW(&viewClass) != 0;
    }
    auto* controller = new KvViewController;
    controller->engine = engine;
    std::wstring script = environment(L"KAVIRA_TEST_ENGINE_SCRIPT");
    controller->script = split(utf8(script.empty() ? L"observe,close" : script), ',');
    // A child of the message-only window until the host adopts it.
    controller->view.window = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                              HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    // From here on viewProc() can reach the controller.
    SetWindowLongPtrW(controller->view.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller));
    // Plugins can now get registrars, so the host has to create the view controller before it
    // registers them.
    engine->running = true;
    return controller;
}

KAVIRA_ENGINE_API void KvViewControllerDestroy(KvViewControllerRef controller)
{
    appendLog("view-controller-destroy");
    // The view may already be gone, because destroying a host window destroys its children too.
    if (IsWindow(controller->view.window)) {
        // Cleared first, so that messages sent during the destruction no longer reach the
        // controller.
        SetWindowLongPtrW(controller->view.window, GWLP_USERDATA, 0);
        DestroyWindow(controller->view.window);
    }
    destroyEngine(controller->engine);
    delete controller;
}

KAVIRA_ENGINE_API KvViewRef KvViewControllerGetView(KvViewControllerRef controller)
{
    // Points into the controller and is valid only as long as that lives.
    return controller->view.window ? &controller->view : nullptr;
}

KAVIRA_ENGINE_API void KvViewControllerForceRedraw(KvViewControllerRef controller)
{
    // The visibility is logged before the frame, which shows whether the host kept its window
    // hidden until then.
    appendLog("force-redraw host-visible=" + std::to_string(IsWindowVisible(hostOf(controller)) ? 1 : 0));
    // Posted, so the frame comes from the message loop and not inside the host's call.
    PostMessageW(controller->view.window, kFrameDrawn, 0, 0);
}

KAVIRA_ENGINE_API BOOL KvViewControllerHandleTopLevelWindowProc(KvViewControllerRef, HWND, UINT message,
                                                                WPARAM, LPARAM, LRESULT* result)
{
    // The result is written only for the consumed message; for others the host must go by FALSE
    // and leave it alone.
    if (message == kConsumedMessage) {
        *result = kConsumedResult;
        return TRUE;
    }
    return FALSE;
}

KAVIRA_ENGINE_API HWND KvViewGetHwnd(KvViewRef view)
{
    return view->window;
}

KAVIRA_ENGINE_API KvMessengerRef KvPluginRegistrarGetMessenger(KvPluginRegistrarRef registrar)
{
    // Registrars of one engine share its messenger; a refused, null registrar gives a null
    // messenger.
    return registrar ? &registrar->engine->messenger : nullptr;
}

KAVIRA_ENGINE_API void KvMessengerBindChannel(KvMessengerRef messenger, const char* channel)
{
    // A null messenger is only noted, so a plugin that was registered too early still leaves its
    // channel in the log.
    appendLog(std::string("channel ") + channel + (messenger ? "" : " no-messenger"));
}

KAVIRA_ENGINE_API UINT KvGetDpiForMonitor(HMONITOR monitor)
{
    UINT x = 96;
    UINT y = 96;
    if (GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) != S_OK) {
        // Makes a failed query count as 96 DPI, whatever the call left in x.
        x = 96;
    }
    appendLog("monitor-dpi " + std::to_string(x));
    return x;
}

KAVIRA_ENGINE_API void KvResyncOutputStreams(void)
{
    // Only the call is recorded; the streams stay as they are.
    appendLog("resync-output-streams");
}

} // extern "C"
