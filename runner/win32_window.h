#pragma once

#include "platform/win32.h"

#include <QString>

#include <optional>

// The runner's top-level window: a window of its own class, sized for the monitor's DPI, with a
// title bar that follows the desktop's light or dark preference and one child filling it.
class Win32Window {
public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    Win32Window();
    virtual ~Win32Window();

    // Creates the window hidden at origin with size (logical pixels, scaled for the monitor) and
    // runs AfterCreate; false on any failure.
    bool CreateHostWindow(const QString& title, const Point& origin, const Size& size);
    // Shows the window; true when it was visible already.
    bool ShowHostWindow();
    void DestroyHostWindow();
    platform::RECT ClientArea();
    void AttachContent(platform::HWND content);
    void SetQuitWhenClosed(bool quitWhenClosed);

    platform::HWND GetHandle() const { return m_window; }
    platform::HWND GetContent() const { return m_content; }

    static platform::LRESULT HostWindowProc(platform::HWND window, platform::UINT message,
                                            platform::WPARAM wparam, platform::LPARAM lparam);
    static const QString& WindowClassName();
    static bool IsWindowClassRegistered();
    static int LiveWindowCount();

protected:
    virtual platform::LRESULT HandleWindowMessage(platform::HWND window, platform::UINT message,
                                                  platform::WPARAM wparam, platform::LPARAM lparam);
    virtual bool AfterCreate();
    virtual void BeforeDestroy();

private:
    platform::HWND m_window = nullptr;
    platform::HWND m_content = nullptr;
    bool m_quitWhenClosed = false;
};

// The desktop's "apps use a light theme" value; nothing when it cannot be read.
std::optional<bool> AppsUseLightTheme();

// Dark or light title bar from the desktop's theme value.
void ApplySystemTheme(platform::HWND window);

// A logical rectangle scaled for a DPI, truncated toward zero.
platform::RECT ScaleForDpi(int x, int y, int width, int height, int dpi);
