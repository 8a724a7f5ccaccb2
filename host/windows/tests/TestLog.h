// Shared by the test doubles: appends lines to the log file named by KAVIRA_TEST_LOG, which the
// wine tests read afterwards. Each line is written with one call, so the doubles in one process
// can share the file.
#pragma once

#include <string>
#include <windows.h>

namespace kavira::testdouble {

inline std::wstring environment(const wchar_t* name)
{
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

inline void appendLog(const std::string& line)
{
    const std::wstring path = environment(L"KAVIRA_TEST_LOG");
    if (path.empty()) {
        return;
    }
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Bytes as lower-case hexadecimal: texts whose encoding is under test travel through the log
// untouched.
inline std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string utf8(const std::wstring& text)
{
    if (text.empty()) {
        return {};
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr,
                        nullptr);
    return out;
}

inline std::string windowTitle(HWND window)
{
    wchar_t title[256];
    const int length = GetWindowTextW(window, title, 256);
    return utf8(std::wstring(title, length > 0 ? length : 0));
}

} // namespace kavira::testdouble
