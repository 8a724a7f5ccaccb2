// host-launcher.exe: starts a program under wine the way the wine tests need it and returns its exit
// status.
//   host-launcher [--log-pixels N] [--light-theme N|none] [--console none|own|debugger]
//                 -- PROGRAM [ARGUMENT...]
// --log-pixels sets the user's DPI (HKCU\Control Panel\Desktop\LogPixels) and --light-theme the
// AppsUseLightTheme value (none deletes it) before the start. --console: none (the default) starts
// the program from a launcher without a console, like a double click; own from a launcher with a
// console of its own, like a command prompt; debugger without a console but under this launcher as
// its debugger. In the program's arguments, \uXXXX
// stands for one UTF-16 code unit, so that texts a Unix command line cannot carry (a lone
// surrogate) and non-ASCII texts reach it whatever the locale. Exit status 120 and up: the
// launcher itself failed.
#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>

namespace {

std::wstring decodeEscapes(const std::wstring& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, L"\\u") == 0 && i + 6 <= text.size()) {
            out += static_cast<wchar_t>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
            i += 5;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring quoted(const std::wstring& argument)
{
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

bool setDword(const wchar_t* key, const wchar_t* name, const std::wstring& value)
{
    if (value == L"none") {
        const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    const DWORD number = std::stoul(value);
    return RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &number, sizeof(number)) == ERROR_SUCCESS;
}

// Runs the debug loop of a program started under this launcher until the program ends.
void debugUntilExit()
{
    DEBUG_EVENT event{};
    for (;;) {
        if (!WaitForDebugEvent(&event, INFINITE)) {
            return;
        }
        DWORD continuation = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            // The program's own exceptions go back to it; only the initial breakpoint is ours.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
                continuation = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continuation);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            return;
        }
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring console = L"none";
    int i = 1;
    for (; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) {
            std::fwprintf(stderr, L"host-launcher: %ls needs a value\n", option.c_str());
            return 120;
        }
        const std::wstring value = argv[++i];
        bool ok = false;
        if (option == L"--console") {
            ok = value == L"none" || value == L"own" || value == L"debugger";
            console = value;
        } else if (option == L"--log-pixels") {
            ok = setDword(L"Control Panel\\Desktop", L"LogPixels", value);
        } else if (option == L"--light-theme") {
            ok = setDword(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                          L"AppsUseLightTheme", value);
        }
        if (!ok) {
            std::fwprintf(stderr, L"host-launcher: cannot apply %ls %ls\n", option.c_str(), value.c_str());
            return 121;
        }
    }
    if (i >= argc) {
        std::fwprintf(stderr, L"host-launcher: no program given\n");
        return 122;
    }
    const std::wstring program = argv[i];
    std::wstring commandLine = quoted(program);
    for (++i; i < argc; ++i) {
        commandLine += L" " + quoted(decodeEscapes(argv[i]));
    }

    // Started from a terminal, the launcher has a console; each case wants its own state.
    FreeConsole();
    if (console == L"own" && !AllocConsole()) {
        std::fwprintf(stderr, L"host-launcher: cannot open a console\n");
        return 121;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const DWORD flags = console == L"debugger" ? DEBUG_ONLY_THIS_PROCESS : 0;
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &startup, &process)) {
        std::fwprintf(stderr, L"host-launcher: cannot start %ls (error %lu)\n", program.c_str(),
                      GetLastError());
        return 123;
    }
    if (console == L"debugger") {
        debugUntilExit();
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 124;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
