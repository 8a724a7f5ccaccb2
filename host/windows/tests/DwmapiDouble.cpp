// Test double of the system's dwmapi.dll, loaded in its place under wine (whose own only stubs the
// title-bar attribute): every attribute the host sets is written to the test log.
#include "TestLog.h"

#include <string>
#include <windows.h>

using kavira::testdouble::appendLog;
using kavira::testdouble::hex;
using kavira::testdouble::windowTitle;

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size)
{
    std::string line = "dwm-attribute ";
    line.append(std::to_string(attribute));
    line.append(" ");
    line.append(value && size == sizeof(DWORD) ? std::to_string(*static_cast<const DWORD*>(value)) : "size?");
    line.append(" title=");
    line.append(hex(windowTitle(window)));
    appendLog(line);
    return S_OK;
}
