#pragma once

#include <windows.h>

namespace kavira {

// Gives the window's title bar the system's app theme: dark when the user chose dark apps.
// Changes nothing when the choice cannot be read.
void applyTitleBarTheme(HWND window);

} // namespace kavira
