#include "runner_main.h"

#include "engine/engine.h"
#include "engine_window.h"
#include "platform/win32.h"
#include "utils.h"

#include <cstdio>

int RunnerMain(void* instance, void* previousInstance, const char16_t* commandLine, int showCommand) {
    // All four are unused: arguments are read again from the process, the window always shows normally.
    (void)instance;
    (void)previousInstance;
    (void)commandLine;
    (void)showCommand;

    if (!platform::AttachConsole(platform::ATTACH_PARENT_PROCESS) && platform::IsDebuggerPresent())
        AttachOutputConsole();

    platform::CoInitializeEx(nullptr, platform::COINIT_APARTMENTTHREADED);

    engine::EngineProject project = engine::EngineProject::fromDataFolder(QString::fromUtf16(kDataFolder));
    project.dartEntrypointArguments = CollectLaunchArguments();

    int exitCode = 0;
    {
        auto window = std::make_unique<EngineWindow>(project);
        if (!window->CreateHostWindow(QString::fromUtf16(kWindowTitle), {kWindowOriginX, kWindowOriginY},
                                      {kWindowWidth, kWindowHeight})) {
            if (!window->viewController() && !window->GetHandle())
                std::fprintf(stderr, "granivo_new: cannot create the window\n");
            exitCode = 1;
        } else {
            window->SetQuitWhenClosed(true);
            platform::MSG msg;
            while (platform::GetMessage(&msg, nullptr, 0, 0)) {
                platform::TranslateMessage(&msg);
                platform::DispatchMessage(&msg);
            }
            // An application that could not start after the window was shown ends the program
            // as a view that could not be created does.
            if (window->ApplicationFailed()) {
                exitCode = 1;
            } else {
                platform::CoUninitialize();
                exitCode = 0;
            }
        }
        // window destroyed here
    }
    return exitCode;
}
