/*
 * Reads the current user's app theme from the registry and passes it to DWM as the window's
 * dark-mode attribute.
 */
#include "TitleBarTheme.h"

#include <dwmapi.h>

namespace kavira {

namespace {

// Known to DWM since Windows 10 20H1; older SDK headers lack the name.
constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;

constexpr const wchar_t* kPersonalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* kLightThemeValue = L"AppsUseLightTheme";

} // namespace

void applyTitleBarTheme(HWND window)
{
    DWORD light = 0;
    DWORD size = sizeof(light);
    // The type filter makes a value that is not a DWORD fail like a missing one.
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue,
                                        RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS) {
        return;
    }
    // Only 0 means dark; any other number means light.
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
}

} // namespace kavira
