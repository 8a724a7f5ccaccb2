/*
 * Splits the process's command line with the Windows rules and converts each argument from UTF-16
 * to UTF-8.
 */
#include "CommandLine.h"

#include <windows.h>

namespace kavira {

std::vector<std::string> commandLineArguments()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) {
        return {};
    }
    std::vector<std::string> converted;
    // Starts at 1 to leave out the program name.
    for (int i = 1; i < count; ++i) {
        converted.push_back(utf8FromUtf16(arguments[i]));
    }
    LocalFree(arguments);
    return converted;
}

std::string utf8FromUtf16(const wchar_t* text)
{
    if (!text) {
        return {};
    }
    // With the terminating zero, so that the length in bytes includes it.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // 0 means the conversion failed, 1 that there is only the terminating zero.
    if (bytes <= 1) {
        return {};
    }
    std::string utf8(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, utf8.data(), bytes, nullptr, nullptr) !=
        bytes) {
        return {};
    }
    // Drops the terminating zero: "ab" takes 3 bytes and leaves a text of length 2.
    utf8.pop_back();
    return utf8;
}

} // namespace kavira
