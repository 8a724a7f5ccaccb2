#pragma once

#include "kavira_engine.h"

namespace kavira {

// The engine's view: the native window the application draws into.
class EngineView
{
public:
    explicit EngineView(KvViewRef view) : m_view(view) {}

    HWND nativeWindow() const { return KvViewGetHwnd(m_view); }

private:
    KvViewRef m_view;
};

} // namespace kavira
