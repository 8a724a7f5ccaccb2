/*
 * Ties an AppEngine to the native controller that runs it. Construction creates the engine, hands
 * it over, then wraps the view. If that fails, engine() and view() are null and the other calls do
 * nothing.
 */
#include "ViewController.h"

#include "EngineProject.h"

#include <iostream>

namespace kavira {

ViewController::ViewController(int width, int height, const EngineProject& project)
    : m_engine(std::make_unique<AppEngine>(project))
{
    if (m_engine->created()) {
        m_controller = KvViewControllerCreate(width, height, m_engine->relinquish());
    }
    if (!m_controller) {
        // The engine went with the failed controller (or was never there).
        std::cerr << "Failed to create view controller." << std::endl;
        m_engine.reset();
        return;
    }
    if (KvViewRef view = KvViewControllerGetView(m_controller)) {
        m_view = std::make_unique<EngineView>(view);
    }
}

ViewController::~ViewController()
{
    // Runs before m_engine is destroyed, so the AppEngine that a pending frame callback points to
    // outlives the native engine.
    if (m_controller) {
        KvViewControllerDestroy(m_controller);
    }
}

std::optional<LRESULT> ViewController::handleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                                LPARAM lparam)
{
    if (!m_controller) {
        return std::nullopt;
    }
    LRESULT result = 0;
    if (KvViewControllerHandleTopLevelWindowProc(m_controller, window, message, wparam, lparam, &result)) {
        // Zero is a valid result too, so callers must test for a value, not for non-zero.
        return result;
    }
    return std::nullopt;
}

void ViewController::forceRedraw()
{
    if (m_controller) {
        KvViewControllerForceRedraw(m_controller);
    }
}

} // namespace kavira
