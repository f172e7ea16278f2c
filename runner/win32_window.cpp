/*
 * Creates, sizes and tears down a native top-level window and routes its messages to the owning
 * object. CreateHostWindow passes the object as the creation parameter; HostWindowProc stores it
 * in the window's user data on WM_NCCREATE, and later messages go from there to the virtual
 * HandleWindowMessage. The window class is shared between objects: creation makes sure it is
 * registered, and a teardown that finds the object count at zero drops it. Subclasses join in
 * through AfterCreate and BeforeDestroy.
 */
#include "win32_window.h"

#include "engine/engine.h"

namespace {

// Counts Win32Window objects, not open windows, so an object that never created a window still
// keeps the class registered. It is a plain int without locking.
int g_liveWindows = 0;

// Registers the window class on first use; remembers whether it is registered.
class WindowClassRegistrar {
public:
    static WindowClassRegistrar& instance() {
        static auto* registrar = new WindowClassRegistrar; // never freed
        return *registrar;
    }
    void ensureRegistered() {
        if (m_registered) return;
        platform::WNDCLASS wc;
        wc.style = platform::CS_HREDRAW | platform::CS_VREDRAW;
        wc.lpfnWndProc = &Win32Window::HostWindowProc;
        wc.cbClsExtra = 0;
        wc.cbWndExtra = 0;
        wc.hIcon = platform::LoadIcon(101);
        wc.hCursor = platform::IDC_ARROW;
        wc.lpszMenuName = nullptr;
        wc.lpszClassName = Win32Window::WindowClassName();
        platform::RegisterClass(wc);
        m_registered = true;
    }
    void unregister() {
        platform::UnregisterClass(Win32Window::WindowClassName());
        m_registered = false;
    }

private:
    bool m_registered = false;
};

using BoolFn = platform::BOOL (*)(platform::HWND);

// The function is looked up at run time, so window creation goes on unchanged where the library or
// the entry point is absent.
void enableFullDpiSupportIfAvailable(platform::HWND window) {
    platform::HMODULE user32 = platform::LoadLibraryA("User32.dll");
    if (!user32) return;
    auto enable = reinterpret_cast<BoolFn>(platform::GetProcAddress(user32, "EnableNonClientDpiScaling"));
    if (enable) enable(window);
    platform::FreeLibrary(user32);
}

} // namespace

Win32Window::Win32Window() {
    ++g_liveWindows;
}

Win32Window::~Win32Window() {
    // Must come before the teardown: DestroyHostWindow unregisters the class only at zero, so the
    // last object has to be uncounted first. The BeforeDestroy reached from here is the base
    // version, since the derived part is already gone.
    --g_liveWindows;
    DestroyHostWindow();
}

const QString& Win32Window::WindowClassName() {
    static const QString name = QStringLiteral("GRANIVO_NEW_RUNNER_WINDOW");
    return name;
}

bool Win32Window::IsWindowClassRegistered() {
    return platform::IsClassRegistered(WindowClassName());
}

int Win32Window::LiveWindowCount() {
    return g_liveWindows;
}

// Width and height are scaled and truncated apart from the origin, so the size does not depend on
// the position. At 120 DPI the scale is 1.25: origin 10,10 with size 1280x720 gives left and top
// 12, right 1612 and bottom 912.
platform::RECT ScaleForDpi(int x, int y, int width, int height, int dpi) {
    const double scale = dpi / 96.0;
    const int sx = static_cast<int>(x * scale);
    const int sy = static_cast<int>(y * scale);
    return platform::RECT{sx, sy, sx + static_cast<int>(width * scale),
                          sy + static_cast<int>(height * scale)};
}

bool Win32Window::CreateHostWindow(const QString& title, const Point& origin, const Size& size) {
    DestroyHostWindow();
    WindowClassRegistrar::instance().ensureRegistered();

    QScreen* monitor =
        platform::MonitorFromPoint(platform::POINT{origin.x, origin.y}, platform::MONITOR_DEFAULTTONEAREST);
    const platform::RECT r =
        ScaleForDpi(origin.x, origin.y, size.width, size.height, engine::monitorDpi(monitor));

    // m_window is not assigned here: HostWindowProc fills it in on WM_NCCREATE, while this call is
    // still running, so messages handled during creation already find the handle.
    platform::HWND window =
        platform::CreateWindowEx(0, WindowClassName(), title, platform::WS_OVERLAPPEDWINDOW, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, nullptr, this);
    if (!window) return false;
    ApplySystemTheme(window);
    return AfterCreate();
}

bool Win32Window::ShowHostWindow() {
    return platform::ShowWindow(m_window, platform::SW_SHOWNORMAL);
}

// BeforeDestroy runs on every call, even with no window open, and CreateHostWindow starts with
// such a call, so overrides must tolerate repeats.
void Win32Window::DestroyHostWindow() {
    BeforeDestroy();
    if (m_window) {
        platform::HWND window = m_window;
        // Cleared before the destroy call, so a nested teardown from WM_DESTROY finds no handle
        // and does not destroy the window twice.
        m_window = nullptr;
        platform::DestroyWindow(window);
    }
    if (g_liveWindows == 0) WindowClassRegistrar::instance().unregister();
}

platform::RECT Win32Window::ClientArea() {
    return platform::GetClientRect(m_window);
}

void Win32Window::AttachContent(platform::HWND content) {
    m_content = content;
    platform::SetParent(content, m_window);
    const platform::RECT frame = ClientArea();
    platform::MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                         true);
    platform::SetFocus(m_content);
}

void Win32Window::SetQuitWhenClosed(bool quitWhenClosed) {
    m_quitWhenClosed = quitWhenClosed;
}

platform::LRESULT Win32Window::HostWindowProc(platform::HWND window, platform::UINT message,
                                              platform::WPARAM wparam, platform::LPARAM lparam) {
    if (message == platform::WM_NCCREATE) {
        auto* cs = reinterpret_cast<platform::CREATESTRUCT*>(lparam);
        platform::SetWindowLongPtr(window, platform::GWLP_USERDATA,
                                   reinterpret_cast<platform::LONG_PTR>(cs->lpCreateParams));
        enableFullDpiSupportIfAvailable(window);
        // Until this message has stored the pointer, the user data yields no object and messages
        // take the default path below.
        if (auto* that = static_cast<Win32Window*>(cs->lpCreateParams)) that->m_window = window;
    } else if (auto* that = reinterpret_cast<Win32Window*>(
                   platform::GetWindowLongPtr(window, platform::GWLP_USERDATA))) {
        return that->HandleWindowMessage(window, message, wparam, lparam);
    }
    return platform::DefWindowProc(window, message, wparam, lparam);
}

platform::LRESULT Win32Window::HandleWindowMessage(platform::HWND window, platform::UINT message,
                                                   platform::WPARAM wparam, platform::LPARAM lparam) {
    switch (message) {
    case platform::WM_DESTROY:
        // The window is already going away, so the handle is dropped first; DestroyHostWindow then
        // does the remaining cleanup without calling DestroyWindow again.
        m_window = nullptr;
        DestroyHostWindow();
        if (m_quitWhenClosed) platform::PostQuitMessage(0);
        return 0;
    case platform::WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const platform::RECT*>(lparam);
        platform::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                               suggested->right - suggested->left, suggested->bottom - suggested->top,
                               platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
        return 0;
    }
    case platform::WM_SIZE: {
        const platform::RECT frame = ClientArea();
        if (m_content)
            platform::MoveWindow(m_content, frame.left, frame.top, frame.right - frame.left,
                                 frame.bottom - frame.top, true);
        return 0;
    }
    case platform::WM_ACTIVATE:
        if (m_content) platform::SetFocus(m_content);
        return 0;
    case platform::WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplySystemTheme(window);
        return 0;
    default:
        return platform::DefWindowProc(m_window, message, wparam, lparam);
    }
}

bool Win32Window::AfterCreate() {
    return true;
}

void Win32Window::BeforeDestroy() {}

std::optional<bool> AppsUseLightTheme() {
    platform::DWORD light = 0;
    platform::DWORD size = sizeof(light);
    const platform::LSTATUS result = platform::RegGetValueW(
        platform::HKEY_CURRENT_USER,
        QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QStringLiteral("AppsUseLightTheme"), platform::RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (result != platform::ERROR_SUCCESS) return std::nullopt;
    return light != 0;
}

void ApplySystemTheme(platform::HWND window) {
    const std::optional<bool> light = AppsUseLightTheme();
    if (!light) return;
    // A four-byte BOOL rather than a C++ bool, because the attribute is passed as raw memory with
    // its size.
    const platform::BOOL dark = !*light;
    platform::DwmSetWindowAttribute(window, platform::DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
}
