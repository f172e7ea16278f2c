#pragma once

// The runner's entry: console, COM, launch description, window, message loop. Needs the
// QApplication to exist. Returns the process exit code: 0 after the window closed, 1 when the
// window or the engine view cannot be created or the application does not start.
int RunnerMain(void* instance, void* previousInstance, const char16_t* commandLine, int showCommand);

// The window's title, origin and size in logical pixels.
inline constexpr const char16_t* kWindowTitle = u"Granivo";
inline constexpr int kWindowOriginX = 10;
inline constexpr int kWindowOriginY = 10;
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 720;

// The folder, beside the program, of the application library and its assets.
inline constexpr const char16_t* kDataFolder = u"data";
