/*
 * Wraps one native window per object and routes its messages to virtual handlers. create() passes
 * the object to CreateWindowExW, windowProc() stores it in the window's user data at WM_NCCREATE,
 * and later messages find it there and go to messageHandler(). The objects share one window class,
 * registered on first use and unregistered when destroy() finds no object left. Destruction can
 * begin with destroy() or with the system's WM_DESTROY, and both ways meet in destroy().
 */
#include "Win32Window.h"

#include "TitleBarTheme.h"
#include "engine/AppEngine.h"
#include "resource.h"

namespace kavira {

namespace {

constexpr const wchar_t* kWindowClassName = L"KAVIRA_HOST_WINDOW";

// Fractions are cut off: 10 at 120 DPI (scale 1.25) gives 12.
int scaled(int logical, double scale)
{
    return static_cast<int>(logical * scale);
}

// Windows 10 before 1607 scales the non-client area of a per-monitor window only when asked;
// later systems and other ones lack or ignore the function, so it is looked up by name.
void enableNonClientDpiScaling(HWND window)
{
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32) {
        return;
    }
    using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) {
        enable(window);
    }
    // Gives back only the reference taken above.
    FreeLibrary(user32);
}

} // namespace

int Win32Window::s_activeWindows = 0;
bool Win32Window::s_classRegistered = false;

Win32Window::Win32Window()
{
    ++s_activeWindows;
}

Win32Window::~Win32Window()
{
    // Counted down before destroy(), so that the last object sees 0 there and unregisters the
    // class.
    --s_activeWindows;
    // From a destructor this reaches the onDestroy() of this class, not an override; a subclass
    // has to release its own members itself.
    destroy();
}

bool Win32Window::create(const std::wstring& title, const Point& origin, const Size& size)
{
    // Lets create() be called again. The class stays registered, because this object is still
    // counted.
    destroy();

    const POINT target{origin.x, origin.y};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // At 144 DPI the scale is 1.5, so a width of 1200 becomes 1800.
    const double scale = AppEngine::monitorDpi(monitor) / 96.0;

    HWND window =
        CreateWindowExW(0, windowClass(), title.c_str(), WS_OVERLAPPEDWINDOW, scaled(origin.x, scale),
                        scaled(origin.y, scale), scaled(size.width, scale), scaled(size.height, scale),
                        nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window) {
        return false;
    }
    applyTitleBarTheme(window);
    // m_window is already set here: windowProc() stored it during CreateWindowExW, so onCreate()
    // can use the window.
    return onCreate();
}

bool Win32Window::show()
{
    // ShowWindow tells whether the window was visible before, so the first successful showing
    // returns false.
    return ShowWindow(m_window, SW_SHOWNORMAL);
}

void Win32Window::destroy()
{
    // DestroyWindow sends WM_DESTROY at once, whose handler calls destroy() again. onDestroy() can
    // therefore run more than once for a window, and overrides must allow that.
    onDestroy();
    if (m_window) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    if (s_activeWindows == 0) {
        unregisterWindowClass();
    }
}

void Win32Window::setChildContent(HWND content)
{
    m_childContent = content;
    SetParent(content, m_window);
    const RECT frame = clientArea();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(m_childContent);
}

RECT Win32Window::clientArea() const
{
    RECT frame{};
    GetClientRect(m_window, &frame);
    return frame;
}

LRESULT Win32Window::messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Cleared first, so that destroy() does not call DestroyWindow on a window already being
        // destroyed.
        m_window = nullptr;
        destroy();
        if (m_quitOnClose) {
            PostQuitMessage(0);
        }
        return 0;

    case WM_SIZE: {
        const RECT frame = clientArea();
        // Sizes can arrive before setChildContent() has given the window a child.
        if (m_childContent) {
            MoveWindow(m_childContent, frame.left, frame.top, frame.right - frame.left,
                       frame.bottom - frame.top, TRUE);
        }
        return 0;
    }

    case WM_ACTIVATE:
        if (m_childContent) {
            SetFocus(m_childContent);
        }
        return 0;

    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        // Takes the rectangle Windows suggests for the new DPI; the child follows through the
        // WM_SIZE that a changed size brings.
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }

    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTitleBarTheme(window);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::onCreate()
{
    return true;
}

void Win32Window::onDestroy() {}

LRESULT CALLBACK Win32Window::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        // WM_NCCREATE goes on to DefWindowProcW, whose result lets the creation continue. Messages
        // before it find no object and get the default handling too.
        self->m_window = window;
    } else if (Win32Window* self = fromHandle(window)) {
        return self->messageHandler(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

const wchar_t* Win32Window::windowClass()
{
    if (!s_classRegistered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &Win32Window::windowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
        windowClass.lpszClassName = kWindowClassName;
        // Stays false after a failure, so the next call tries again.
        s_classRegistered = RegisterClassW(&windowClass) != 0;
    }
    return kWindowClassName;
}

void Win32Window::unregisterWindowClass()
{
    if (s_classRegistered) {
        UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
        s_classRegistered = false;
    }
}

Win32Window* Win32Window::fromHandle(HWND window)
{
    return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

} // namespace kavira
