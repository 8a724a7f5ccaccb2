#include "EngineWindow.h"

#include "RegisteredPlugins.h"

namespace kavira {

EngineWindow::EngineWindow(const EngineProject& project) : m_project(project) {}

EngineWindow::~EngineWindow() = default;

bool EngineWindow::onCreate()
{
    if (!Win32Window::onCreate()) {
        return false;
    }
    const RECT frame = clientArea();
    // The view controller creates the engine from the project and runs it.
    m_controller =
        std::make_unique<ViewController>(frame.right - frame.left, frame.bottom - frame.top, m_project);
    if (!m_controller->engine() || !m_controller->view()) {
        return false;
    }
    registerPlugins(*m_controller->engine());
    setChildContent(m_controller->view()->nativeWindow());

    // Shown only once there is something to see. The redraw makes sure a frame is still to come
    // even if the first one was drawn before the callback was set.
    m_controller->engine()->setNextFrameCallback([this] { show(); });
    m_controller->forceRedraw();
    return true;
}

void EngineWindow::onDestroy()
{
    m_controller = nullptr;
    Win32Window::onDestroy();
}

LRESULT EngineWindow::messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (m_controller) {
        if (const std::optional<LRESULT> result =
                m_controller->handleTopLevelWindowProc(window, message, wparam, lparam)) {
            return *result;
        }
    }
    if (message == WM_FONTCHANGE && m_controller && m_controller->engine()) {
        m_controller->engine()->reloadSystemFonts();
    }
    return Win32Window::messageHandler(window, message, wparam, lparam);
}

} // namespace kavira
