#pragma once

#include "kavira_engine.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <set>
#include <string>
#include <vector>

namespace kavira {

// The application engine on Qt: loads the application library, starts it without an event loop of
// its own (the host's message loop drives Qt's Windows event dispatcher) and gives its root window
// to the host as the view.
class QtEngine : public QObject
{
public:
    // Loads the application library; null when it or its entry cannot be found.
    static QtEngine* create(const KvEngineProperties& properties);
    ~QtEngine() override;

    // Starts the application and makes its root window a child-style native window of the given
    // size. False when the application did not start.
    bool startView(int width, int height);
    HWND viewWindow() const;

    void setNextFrameCallback(KvFrameCallback callback, void* userData);
    void forceRedraw();
    bool handleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
    void reloadSystemFonts();
    void bindChannel(const std::string& channel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using StartFn = QWidget* (*)(int*, char**, int*);
    using FinishFn = void (*)();

    QtEngine() = default;

    HMODULE m_appLibrary = nullptr;
    StartFn m_start = nullptr;
    FinishFn m_finish = nullptr;
    // The application's argc and argv live as long as the engine (Qt keeps references to them).
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
    int m_argc = 0;
    QPointer<QWidget> m_root;
    KvFrameCallback m_nextFrame = nullptr;
    void* m_nextFrameData = nullptr;
    std::set<std::string> m_channels;
};

} // namespace kavira
