// kavira.exe: opens the application's window and runs the application engine inside it.
#include "CommandLine.h"
#include "EngineWindow.h"
#include "StartConsole.h"
#include "engine/EngineProject.h"

#include <cstdlib>
#include <windows.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int)
{
    kavira::prepareConsole();

    // The engine and the plugins may use COM objects on this thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    kavira::EngineProject project(L"data");
    project.setEntrypointArguments(kavira::commandLineArguments());

    kavira::EngineWindow window(project);
    if (!window.create(L"Kavira", {10, 10}, {1200, 800})) {
        return EXIT_FAILURE;
    }
    window.setQuitOnClose(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    return EXIT_SUCCESS;
}
