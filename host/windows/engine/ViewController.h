#pragma once

#include "AppEngine.h"
#include "EngineView.h"
#include "kavira_engine.h"

#include <memory>
#include <optional>

namespace kavira {

class EngineProject;

// Creates the engine from a project and a view of the given size that shows it, and runs the
// engine. Destroying the controller destroys the view and the engine.
class ViewController
{
public:
    ViewController(int width, int height, const EngineProject& project);
    ~ViewController();

    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Null when the engine could not be created or run.
    AppEngine* engine() const { return m_engine.get(); }
    // Null when there is no view.
    EngineView* view() const { return m_view.get(); }

    // The engine sees every message of the top-level window first; a value means it consumed it.
    std::optional<LRESULT> handleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void forceRedraw();

private:
    std::unique_ptr<AppEngine> m_engine;
    KvViewControllerRef m_controller = nullptr;
    std::unique_ptr<EngineView> m_view;
};

} // namespace kavira
