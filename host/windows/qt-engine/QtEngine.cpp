#include "QtEngine.h"

#include <QEvent>
#include <QNetworkInformation>
#include <QTimer>
#include <QtDebug>

namespace kavira {

namespace {

// The channels of the plugin libraries and the Qt modules that serve them for the application.
// The application library calls those modules itself; window_size is served here (minimum size).
const char* qtModuleFor(const std::string& channel)
{
    if (channel == "kavira/audio_playback" || channel == "kavira/audio_recording") {
        return "Qt Multimedia";
    }
    if (channel == "kavira/connectivity") {
        return "Qt Network (QNetworkInformation)";
    }
    if (channel == "kavira/url_opener") {
        return "Qt GUI (QDesktopServices)";
    }
    if (channel == "kavira/window_size") {
        return "the host window's minimum size";
    }
    return nullptr;
}

} // namespace

QtEngine* QtEngine::create(const KvEngineProperties& properties)
{
    HMODULE library = LoadLibraryW(properties.appLibraryPath);
    if (!library) {
        return nullptr;
    }
    auto start =
        reinterpret_cast<StartFn>(reinterpret_cast<void*>(GetProcAddress(library, "kaviraStartEmbedded")));
    auto finish =
        reinterpret_cast<FinishFn>(reinterpret_cast<void*>(GetProcAddress(library, "kaviraFinishEmbedded")));
    if (!start || !finish) {
        FreeLibrary(library);
        return nullptr;
    }
    auto* engine = new QtEngine;
    engine->m_appLibrary = library;
    engine->m_start = start;
    engine->m_finish = finish;
    engine->m_arguments.push_back("kavira");
    for (int i = 0; i < properties.entrypointArgc; ++i) {
        engine->m_arguments.push_back(properties.entrypointArgv[i]);
    }
    for (std::string& argument : engine->m_arguments) {
        engine->m_argv.push_back(argument.data());
    }
    engine->m_argv.push_back(nullptr);
    engine->m_argc = static_cast<int>(engine->m_arguments.size());
    return engine;
}

QtEngine::~QtEngine()
{
    if (m_root) {
        m_root->removeEventFilter(this);
        m_finish(); // deletes the root window and the application object
    }
    FreeLibrary(m_appLibrary);
}

bool QtEngine::startView(int width, int height)
{
    int status = 0;
    m_root = m_start(&m_argc, m_argv.data(), &status);
    if (!m_root) {
        qWarning() << "the application did not start, status" << status;
        return false;
    }
    // A native window without a frame, styled as a child: the host makes it a child of its own.
    m_root->setWindowFlags(Qt::FramelessWindowHint);
    m_root->setAttribute(Qt::WA_NativeWindow);
    m_root->resize(width, height);
    HWND window = viewWindow();
    SetWindowLongPtrW(window, GWL_STYLE,
                      (GetWindowLongPtrW(window, GWL_STYLE) & ~WS_POPUP) | WS_CHILD | WS_CLIPCHILDREN);
    m_root->installEventFilter(this);
    return true;
}

HWND QtEngine::viewWindow() const
{
    return m_root ? reinterpret_cast<HWND>(m_root->winId()) : nullptr;
}

void QtEngine::setNextFrameCallback(KvFrameCallback callback, void* userData)
{
    m_nextFrame = callback;
    m_nextFrameData = userData;
}

void QtEngine::forceRedraw()
{
    if (m_root) {
        m_root->show();
        m_root->update();
    }
}

bool QtEngine::eventFilter(QObject* watched, QEvent* event)
{
    // After the root's next paint, on the next turn of the loop (when the frame is on screen).
    if (watched == m_root && event->type() == QEvent::Paint && m_nextFrame) {
        KvFrameCallback callback = m_nextFrame;
        void* data = m_nextFrameData;
        m_nextFrame = nullptr;
        QTimer::singleShot(0, this, [callback, data] { callback(data); });
    }
    return QObject::eventFilter(watched, event);
}

bool QtEngine::handleTopLevelMessage(HWND window, UINT message, WPARAM, LPARAM lparam, LRESULT* result)
{
    // The application's root asks for a minimum size; as a child it cannot hold the host window to it.
    if (message == WM_GETMINMAXINFO && m_root && m_channels.count("kavira/window_size")) {
        RECT frame{};
        RECT client{};
        GetWindowRect(window, &frame);
        GetClientRect(window, &client);
        const double scale = GetDpiForWindow(window) / 96.0;
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = static_cast<LONG>(m_root->minimumWidth() * scale) +
                                 (frame.right - frame.left) - (client.right - client.left);
        info->ptMinTrackSize.y = static_cast<LONG>(m_root->minimumHeight() * scale) +
                                 (frame.bottom - frame.top) - (client.bottom - client.top);
        *result = 0;
        return true;
    }
    return false;
}

void QtEngine::reloadSystemFonts()
{
    // The system sends the font change to top-level windows only; Qt's window is a child now.
    if (HWND window = viewWindow()) {
        SendMessageW(window, WM_FONTCHANGE, 0, 0);
    }
}

void QtEngine::bindChannel(const std::string& channel)
{
    const char* module = qtModuleFor(channel);
    if (!module) {
        qWarning() << "no Qt module serves the plugin channel" << channel.c_str();
        return;
    }
    m_channels.insert(channel);
    if (channel == "kavira/connectivity") {
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    }
    qDebug() << "plugin channel" << channel.c_str() << "served by" << module;
}

} // namespace kavira
