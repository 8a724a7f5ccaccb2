#pragma once

#include <string>
#include <windows.h>

namespace kavira {

// A top-level window sized for the DPI of its monitor, with an optional child content window that
// fills its client area. Subclasses hook creation, messages and destruction.
class Win32Window
{
public:
    struct Point
    {
        int x;
        int y;
    };
    struct Size
    {
        int width;
        int height;
    };

    Win32Window();
    virtual ~Win32Window();

    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window, not yet shown, at origin with size, both in logical pixels (96 DPI),
    // scaled to the DPI of the monitor nearest to the origin. False when the window or what
    // onCreate() makes of it cannot be created.
    bool create(const std::wstring& title, const Point& origin, const Size& size);
    bool show();
    // Destroys the window; unregisters the window class when no window object is left.
    void destroy();

    // Makes content a child of this window covering its client area, with the keyboard focus.
    void setChildContent(HWND content);
    HWND windowHandle() const { return m_window; }
    RECT clientArea() const;
    // Posts the quit message when the window is destroyed.
    void setQuitOnClose(bool quitOnClose) { m_quitOnClose = quitOnClose; }

protected:
    virtual LRESULT messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool onCreate();
    virtual void onDestroy();

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static const wchar_t* windowClass();
    static void unregisterWindowClass();
    static Win32Window* fromHandle(HWND window);

    HWND m_window = nullptr;
    HWND m_childContent = nullptr;
    bool m_quitOnClose = false;

    static int s_activeWindows;
    static bool s_classRegistered;
};

} // namespace kavira
