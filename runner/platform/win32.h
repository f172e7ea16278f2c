#pragma once

// The handful of window-system, console, COM, registry and DWM calls the runner makes, built on
// Qt (and X11 where it helps). Names and meanings follow the Windows calls they stand for, so the
// runner reads like any desktop host of the engine; only what the runner needs is here.

#include <QIcon>
#include <QObject>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QScreen;

namespace platform {

using HWND = QWidget*;
using UINT = quint32;
using DWORD = quint32;
using BOOL = int;
using WPARAM = quintptr;
using LPARAM = qintptr;
using LRESULT = qintptr;
using LONG_PTR = qintptr;
using LSTATUS = long;
using HRESULT = long;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const RECT&, const RECT&) = default;
};
struct POINT {
    int x = 0;
    int y = 0;
};
struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HWND hwndParent = nullptr;
    int x = 0, y = 0, cx = 0, cy = 0;
};

// Messages.
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_FONTCHANGE = 0x001D;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_DPICHANGED = 0x02E0;
constexpr UINT WM_DWMCOLORIZATIONCOLORCHANGED = 0x0320;
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;

// Styles and flags.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr int GWLP_USERDATA = -21;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD ATTACH_PARENT_PROCESS = static_cast<DWORD>(-1);
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_UNSUPPORTED_TYPE = 1630;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057L);
constexpr DWORD CP_UTF8 = 65001;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
enum class HKEY { CurrentUser };
constexpr HKEY HKEY_CURRENT_USER = HKEY::CurrentUser;
constexpr int IDC_ARROW = 32512;

constexpr LPARAM MAKELPARAM(int lo, int hi) {
    return static_cast<LPARAM>((static_cast<quint32>(hi & 0xFFFF) << 16) | static_cast<quint32>(lo & 0xFFFF));
}
constexpr int LOWORD(qintptr v) {
    return static_cast<int>(v & 0xFFFF);
}
constexpr int HIWORD(qintptr v) {
    return static_cast<int>((v >> 16) & 0xFFFF);
}

// --- window classes and windows ---------------------------------------------------------------

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    QIcon hIcon;
    int hCursor = IDC_ARROW;
    const QString* lpszMenuName = nullptr;
    QString lpszClassName;
};

bool RegisterClass(const WNDCLASS& wc);
bool UnregisterClass(const QString& className);
bool IsClassRegistered(const QString& className);
QIcon LoadIcon(int resourceId);

// Top-level windows are created hidden unless the style says WS_VISIBLE. Coordinates are
// physical pixels; the window converts them to the screen's device-independent pixels.
HWND CreateWindowEx(DWORD exStyle, const QString& className, const QString& title, DWORD style, int x, int y,
                    int width, int height, HWND parent, void* param);
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
bool PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exitCode);
// Waits for the next posted message; false on the quit message (its code in msg->wParam).
bool GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
bool TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);

bool ShowWindow(HWND window, int command); // true when the window was visible before
bool IsWindowVisible(HWND window);
RECT GetClientRect(HWND window);
RECT GetWindowRect(HWND window);
QString GetWindowText(HWND window);
bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint);
HWND SetParent(HWND child, HWND parent);
HWND SetFocus(HWND window);
HWND GetFocus();
LONG_PTR GetWindowLongPtr(HWND window, int index);
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);
QScreen* MonitorFromPoint(POINT point, DWORD flags);

// Dynamic lookup of optional system calls. Only the calls the runner asks for are known.
using HMODULE = void*;
using FARPROC = void (*)();
HMODULE LoadLibraryA(const char* name);
FARPROC GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);

// --- console, COM, debugger -------------------------------------------------------------------

bool AttachConsole(DWORD processId);
bool AllocConsole();
bool IsDebuggerPresent();
// The console device: reopening a standard stream on it writes to the console.
const char* ConsoleDevice(); // stands for "CONOUT$"
HRESULT CoInitializeEx(void* reserved, DWORD model);
void CoUninitialize();

// --- command line -----------------------------------------------------------------------------

// Records the process's arguments (main's argv) as the command line.
void SetProcessArguments(int argc, char** argv);
// Tests replace the command line with UTF-16 texts (element 0 is the program), or make splitting
// fail with nullopt.
void SetCommandLineForTesting(std::optional<std::vector<std::u16string>> arguments);
const char16_t* GetCommandLineW();
// A null-terminated array of zero-terminated texts, freed with LocalFree; null when the command
// line cannot be split.
char16_t** CommandLineToArgvW(const char16_t* commandLine, int* count);
void LocalFree(void* memory);
// Returns the needed size in bytes (with the terminator when length is -1), 0 on failure.
int WideCharToMultiByte(DWORD codePage, DWORD flags, const char16_t* text, int length, char* out,
                        int outSize);

// --- registry and title bar -------------------------------------------------------------------

// The desktop's light/dark preference as the theme value: 0 dark, 1 light, nullopt unknown.
class ThemeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::optional<DWORD> appsUseLightTheme() = 0;

Q_SIGNALS:
    void changed();
};
ThemeSource* CurrentThemeSource();
// Tests put a fake in place (not owned); nullptr brings back the desktop's own source.
void SetThemeSourceForTesting(ThemeSource* source);

LSTATUS RegGetValueW(HKEY key, const QString& subKey, const QString& value, DWORD flags, DWORD* type,
                     void* data, DWORD* size);
HRESULT DwmSetWindowAttribute(HWND window, DWORD attribute, const void* value, DWORD size);
// Reads back what DwmSetWindowAttribute set; false when it was never set.
bool DwmGetWindowAttribute(HWND window, DWORD attribute, void* value, DWORD size);

} // namespace platform
