#pragma once

#include "Win32Window.h"
#include "engine/EngineProject.h"
#include "engine/ViewController.h"

#include <memory>

namespace kavira {

// The host window that shows the application engine's view over its whole client area.
class EngineWindow : public Win32Window
{
public:
    explicit EngineWindow(const EngineProject& project);
    ~EngineWindow() override;

protected:
    LRESULT messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool onCreate() override;
    void onDestroy() override;

private:
    EngineProject m_project;
    std::unique_ptr<ViewController> m_controller;
};

} // namespace kavira
