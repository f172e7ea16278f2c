/*
 * Implements a small set of Win32-style calls on top of Qt widgets, so code written around window
 * procedures and a message loop runs on a Linux desktop. A class must be registered before
 * CreateWindowEx can build a window from it; from then on Qt events and SendMessage reach its
 * procedure directly, while PostMessage goes through a queue that GetMessage drains. The set of
 * live windows decides which handles are accepted as such windows. Callers work in physical pixels
 * and Qt in logical ones, so sizes are converted at each crossing. Theme changes are broadcast to
 * the live windows as messages.
 */
#include "platform/win32.h"

#include "platform/desktop_theme_source.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWindow>

#include <deque>
#include <limits>
#include <map>

#include <fcntl.h>
#include <unistd.h>

#if GRANIVO_HAVE_XCB
#include <xcb/xcb.h>
#endif

// The runner's resources (the program icon) live in a static library: register them by hand.
static void initRunnerResources() {
    // Q_INIT_RESOURCE declares an external function and so cannot be used inside a namespace,
    // which is why this helper sits at global scope.
    Q_INIT_RESOURCE(runner);
}

namespace platform {
namespace {

// A top-level window of a registered class: Qt events become the class's window messages.
class TopLevelWindow : public QWidget {
public:
    // Lets UnregisterClass find windows that still belong to a class.
    QString className;
    // Copied from the class at creation; SendMessage calls it and returns 0 while it is null.
    WNDPROC proc = nullptr;
    // The GWLP_USERDATA slot. It is stored and handed back, never dereferenced here.
    LONG_PTR userData = 0;
    // Values accepted by DwmSetWindowAttribute, kept so that DwmGetWindowAttribute can read them
    // back.
    std::map<DWORD, int> attributes;
    // Counts the calls of event() and the WM_DESTROY sends now on the stack. While it is above
    // zero the object must not be deleted, because those calls still use it.
    int eventDepth = 0;
    // Set once WM_DESTROY has been handled; from then on events go to QWidget alone.
    bool destroying = false;
    // The DPI the window was last placed at or told of; onScreenChanged scales from it.
    int dpi = 96;

    bool event(QEvent* e) override;
    void onScreenChanged(QScreen* screen);
};

// Opens the icon file only when a picture of it is first asked for: finding the icon engine for
// a vector file costs more than the rest of the window's creation, and often nobody asks.
class LazyIconEngine : public QIconEngine {
public:
    explicit LazyIconEngine(QString path) : m_path(std::move(path)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    // The copy carries the path only and opens the file again if it is asked for a picture.
    QIconEngine* clone() const override { return new LazyIconEngine(m_path); }
    QString key() const override { return QStringLiteral("granivo_lazy"); }
    // Answered without opening the file, so the isNull() test in CreateWindowEx does not trigger
    // the load this class puts off.
    bool isNull() override { return false; }

private:
    // Loads on the first call and keeps the result, so later requests reuse one QIcon.
    const QIcon& icon() {
        if (!m_icon) m_icon = QIcon(m_path);
        return *m_icon;
    }
    QString m_path;
    std::optional<QIcon> m_icon;
};

// Gives a window its icon once it is first exposed, and so drawn. On X11 the window's creation
// asks for the icon's pictures at once, and the vector icon's engine is a plug-in to load: that
// load held up the first frame. A shown window the desktop does not expose (another workspace)
// gets it a little later all the same.
class IconAfterFirstExpose : public QObject {
public:
    IconAfterFirstExpose(QWidget* window, QIcon icon) : QObject(window), m_window(window), m_icon(std::move(icon)) {}

    // Returns false throughout, so the window still receives the events seen here. Both the queued
    // call and the timer use this object as context, so neither fires after it is gone.
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* handle = qobject_cast<QWindow*>(watched);
        if (e->type() == QEvent::Expose && handle && handle->isExposed())
            // Queued: the expose draws the frame after this filter returns.
            QMetaObject::invokeMethod(this, [this] { apply(); }, Qt::QueuedConnection);
        else if (e->type() == QEvent::Show)
            QTimer::singleShot(250, this, [this] { apply(); });
        return false;
    }

private:
    // May be reached more than once, since a show starts the timer and each expose queues a call.
    // The flag lets the first one win while the deferred deletion is pending.
    void apply() {
        if (m_applied) return;
        m_applied = true;
        m_window->setWindowIcon(m_icon);
        deleteLater(); // a filter that is deleted leaves its object's list by itself
    }

    QWidget* m_window; // the parent: this dies with it
    QIcon m_icon;
    bool m_applied = false;
};

QHash<QString, WNDCLASS>& classes() {
    static QHash<QString, WNDCLASS> map;
    return map;
}
QSet<QWidget*>& liveWindows() {
    static QSet<QWidget*> set;
    return set;
}
std::deque<MSG>& messageQueue() {
    static std::deque<MSG> queue;
    return queue;
}
// The loop GetMessage is blocked in, or null when it is not waiting. PostMessage quits it to wake
// the wait.
QPointer<QEventLoop> g_waitingLoop;

// The set is searched by address, so a handle whose window was deleted is turned away without
// being dereferenced. The cast holds because CreateWindowEx inserts nothing but TopLevelWindow
// objects.
TopLevelWindow* asTopLevel(HWND w) {
    if (!w || !liveWindows().contains(w)) return nullptr;
    return static_cast<TopLevelWindow*>(w);
}

qreal ratioOf(const QWidget* w) {
    return w ? w->devicePixelRatioF() : 1.0;
}
// At a ratio of 1.5, 150 physical pixels become 100 logical ones. Rounding means a round trip can
// shift a value: 100 physical gives 67 logical, and that gives 101 back.
int toLogical(int physical, qreal dpr) {
    return qRound(physical / dpr);
}
int toPhysical(int logical, qreal dpr) {
    return qRound(logical * dpr);
}

// Combines Qt's logical DPI with the pixel ratio: 96 at a ratio of 2 gives 192. Without a screen
// it falls back to 96, the unscaled value.
int screenDpi(QScreen* s) {
    return s ? qRound(s->logicalDotsPerInch() * s->devicePixelRatio()) : 96;
}

// Walks a copy of the set, since a window procedure may create or destroy windows while handling
// the message. IsWindow then skips those destroyed earlier in the same round.
void broadcastThemeChange() {
    const auto windows = liveWindows();
    for (QWidget* w : windows)
        if (IsWindow(w)) SendMessage(w, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
}

bool TopLevelWindow::event(QEvent* e) {
    // Outside the span between registration and destruction the procedure must not be called, so
    // the event gets plain QWidget handling.
    if (destroying || !liveWindows().contains(this)) return QWidget::event(e);
    ++eventDepth;
    bool handled = false;
    switch (e->type()) {
    // width() and height() already hold the new size when Qt delivers this event.
    case QEvent::Resize: {
        const qreal dpr = ratioOf(this);
        SendMessage(this, WM_SIZE, 0, MAKELPARAM(toPhysical(width(), dpr), toPhysical(height(), dpr)));
        break;
    }
    case QEvent::WindowActivate:
        SendMessage(this, WM_ACTIVATE, WA_ACTIVE, 0);
        break;
    case QEvent::WindowDeactivate:
        SendMessage(this, WM_ACTIVATE, WA_INACTIVE, 0);
        break;
    case QEvent::Close:
        // Closing is the class's decision: the default handling destroys the window.
        e->ignore();
        SendMessage(this, WM_CLOSE, 0, 0);
        // Skips QWidget::event, whose default close handling would accept the event again and let
        // Qt hide the window even if the procedure chose to keep it.
        handled = true;
        break;
    case QEvent::ApplicationFontChange:
        SendMessage(this, WM_FONTCHANGE, 0, 0);
        break;
    case QEvent::ThemeChange:
        SendMessage(this, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        break;
    default:
        break;
    }
    const bool result = handled ? true : QWidget::event(e);
    // Finishes a DestroyWindow made from inside an event. With a close event the depth is 1,
    // DestroyWindow sees it and only marks the window, and here the count falls to 0 and the
    // deletion is queued.
    if (--eventDepth == 0 && destroying) deleteLater();
    return result;
}

// Suggests a rectangle with the same top left corner and a scaled size. Going from 96 to 192 DPI,
// a window at 100,100 to 900,700 is offered 100,100 to 1700,1300. The rectangle lives on this
// stack, so the procedure may use the pointer only during the call; applying it is left to the
// procedure.
void TopLevelWindow::onScreenChanged(QScreen* screen) {
    const int newDpi = screenDpi(screen);
    if (newDpi == dpi || destroying) return;
    const RECT now = GetWindowRect(this);
    const double f = double(newDpi) / double(dpi);
    dpi = newDpi;
    RECT suggested{now.left, now.top, now.left + int((now.right - now.left) * f),
                   now.top + int((now.bottom - now.top) * f)};
    SendMessage(this, WM_DPICHANGED, WPARAM(MAKELPARAM(newDpi, newDpi)),
                reinterpret_cast<LPARAM>(&suggested));
}

BOOL enableNonClientDpiScaling(HWND) {
    // Frames and title bars are drawn by the window manager, which scales them itself.
    return 1;
}

void applyDarkVariant(QWidget* w, bool dark) {
#if GRANIVO_HAVE_XCB
    // The hint is an X11 window property, so on other Qt platforms nothing is done.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* c = x11->connection();
    // Turns a name into its X11 atom, creating it on the server if needed, and waits for the
    // reply. The reply is allocated by xcb and has to be freed here; a failed request gives
    // XCB_ATOM_NONE.
    auto atomOf = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return atom;
    };
    const xcb_atom_t variant = atomOf("_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = atomOf("UTF8_STRING");
    if (variant == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
    const QByteArray value = dark ? QByteArrayLiteral("dark") : QByteArrayLiteral("light");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(w->winId()), variant, utf8, 8,
                        uint32_t(value.size()), value.constData());
    // xcb buffers requests, so without the flush the change could sit unsent until some later
    // traffic.
    xcb_flush(c);
#else
    (void)w;
    (void)dark;
#endif
}

ThemeSource* g_testThemeSource = nullptr;
// The single connection from a theme source to broadcastThemeChange; watchTheme replaces it.
QMetaObject::Connection g_themeConnection;

// Drops the earlier connection first, so watching the same source twice still gives one broadcast
// per change and a replaced source goes quiet.
void watchTheme(ThemeSource* source) {
    QObject::disconnect(g_themeConnection);
    if (source)
        g_themeConnection = QObject::connect(source, &ThemeSource::changed, source, &broadcastThemeChange);
}

// Command line.
std::vector<std::u16string>& processArguments() {
    static std::vector<std::u16string> args;
    return args;
}
// Makes CommandLineToArgvW report failure; set when a test passes no argument list.
bool g_splitFails = false;
// Serves as a non-null pointer to pass on: CommandLineToArgvW checks it for null and takes the
// arguments from processArguments() instead.
const char16_t kCommandLineToken[] = u"";

} // namespace

// --- classes and windows ----------------------------------------------------------------------

bool RegisterClass(const WNDCLASS& wc) {
    // A second registration under the same name is refused and leaves the first in place.
    if (wc.lpszClassName.isEmpty() || !wc.lpfnWndProc || classes().contains(wc.lpszClassName)) return false;
    classes().insert(wc.lpszClassName, wc);
    return true;
}

bool UnregisterClass(const QString& className) {
    for (QWidget* w : std::as_const(liveWindows()))
        if (auto* t = asTopLevel(w); t && t->className == className)
            return false; // a window of the class still exists
    // Also false when the name was never registered.
    return classes().remove(className) > 0;
}

bool IsClassRegistered(const QString& className) {
    return classes().contains(className);
}

QIcon LoadIcon(int resourceId) {
    // The initialiser of a local static runs once, so the resources are registered before the
    // first icon path is used and not again.
    static const bool once = (initRunnerResources(), true);
    (void)once;
    // The QIcon owns the engine. Other ids give a null icon, and CreateWindowEx then sets none.
    if (resourceId == 101) return QIcon(new LazyIconEngine(QStringLiteral(":/granivo_new/granivo_new.svg")));
    return {};
}

HWND CreateWindowEx(DWORD exStyle, const QString& className, const QString& title, DWORD style, int x, int y,
                    int width, int height, HWND parent, void* param) {
    (void)exStyle;
    const auto it = classes().constFind(className);
    // Only parentless windows are made here, and widgets need a QApplication, not just a
    // QCoreApplication.
    if (it == classes().constEnd() || parent || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    auto* w = new TopLevelWindow;
    w->className = className;
    w->proc = it->lpfnWndProc;
    // Closing the last window must not end the application by itself; the message loop ends on
    // WM_QUIT.
    w->setAttribute(Qt::WA_QuitOnClose, false);
    // Must come before WM_NCCREATE, because SendMessage delivers only to windows in this set.
    liveWindows().insert(w);

    CREATESTRUCT cs{param, parent, x, y, width, height};
    // A zero result refuses the creation. The structure is on the stack, so the procedure can read
    // it only during this message.
    if (!SendMessage(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        liveWindows().remove(w);
        delete w;
        return nullptr;
    }
    if (!IsWindow(w)) return nullptr; // destroyed while being created

    w->setWindowTitle(title);
    w->setCursor(Qt::ArrowCursor);
    // The requested position picks the screen whose ratio converts the rest, with the primary
    // screen as fallback. At a ratio of 1.5, x 150 and width 1200 become 100 and 800.
    QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (!screen) screen = QGuiApplication::primaryScreen();
    const qreal dpr = screen ? screen->devicePixelRatio() : 1.0;
    w->dpi = screenDpi(screen);
    w->move(toLogical(x, dpr), toLogical(y, dpr));
    w->resize(qMax(1, toLogical(width, dpr)), qMax(1, toLogical(height, dpr)));
    w->winId(); // the native window exists from here on, hidden
    if (!it->hIcon.isNull()) {
        // winId() has created the handle by now, so the filter can watch it before the window is
        // first shown. The window owns the filter.
        if (QWindow* handle = w->windowHandle())
            handle->installEventFilter(new IconAfterFirstExpose(w, it->hIcon));
        else
            w->setWindowIcon(it->hIcon);
    }
    if (QWindow* handle = w->windowHandle())
        QObject::connect(handle, &QWindow::screenChanged, w, [w](QScreen* s) { w->onScreenChanged(s); });
    if (style & WS_VISIBLE) w->show();
    return w;
}

// The order matters: WM_DESTROY goes out while the window is still in the live set, then removal
// stops further messages, and only then is it hidden, so the procedure does not hear of the
// hiding. With no event in progress the window is deleted before this returns, and the caller must
// not touch it again.
bool DestroyWindow(HWND window) {
    TopLevelWindow* w = asTopLevel(window);
    if (!w) return false;
    if (w->destroying) return true;
    // Keeps a nested DestroyWindow from the WM_DESTROY handler from deleting the object this call
    // is still using.
    ++w->eventDepth;
    SendMessage(w, WM_DESTROY, 0, 0);
    --w->eventDepth;
    w->destroying = true;
    liveWindows().remove(w);
    w->hide();
    if (w->eventDepth == 0) delete w;
    // else: TopLevelWindow::event deletes it once its own event is done
    return true;
}

bool IsWindow(HWND window) {
    return window && liveWindows().contains(window);
}

// A procedure should pass on what it does not handle: without the 1 for WM_NCCREATE creation
// fails, and without the WM_CLOSE case a close request leaves the window open.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    (void)wparam;
    (void)lparam;
    switch (message) {
    case WM_NCCREATE:
        return 1;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    default:
        return 0;
    }
}

// Calls the procedure directly, ahead of anything queued, and returns its result. A dead or
// foreign handle gives 0, which a caller cannot tell from a procedure's own 0.
LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    TopLevelWindow* w = asTopLevel(window);
    if (!w || !w->proc) return 0;
    return w->proc(window, message, wparam, lparam);
}

bool PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    messageQueue().push_back(MSG{window, message, wparam, lparam});
    // The message is queued before the loop is told to quit, so GetMessage finds it when it wakes.
    if (g_waitingLoop) g_waitingLoop->quit();
    return true;
}

// WM_QUIT takes its place at the end of the queue, so messages posted earlier are handled first.
// It has no window, and the exit code travels in wParam.
void PostQuitMessage(int exitCode) {
    PostMessage(nullptr, WM_QUIT, WPARAM(exitCode), 0);
}

// Hands out messages in posting order, whatever window or filter is given. The queue is tested
// again after each wait, so a loop that ended for another reason simply waits anew.
bool GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    (void)window;
    (void)filterMin;
    (void)filterMax;
    while (messageQueue().empty()) {
        // Everything Qt delivers meanwhile (input, paint, timers, sockets) runs inside this wait.
        QEventLoop loop;
        g_waitingLoop = &loop;
        loop.exec();
        g_waitingLoop = nullptr;
    }
    *msg = messageQueue().front();
    messageQueue().pop_front();
    if (msg->message == WM_QUIT) {
        // Windows that event() passed to deleteLater() may still be pending; they are deleted now,
        // as the caller's loop is expected to stop on false.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return false;
    }
    return true;
}

bool TranslateMessage(const MSG* msg) {
    return msg != nullptr;
}

LRESULT DispatchMessage(const MSG* msg) {
    // The window may have been destroyed after the message was posted; such messages are dropped.
    if (!msg || !IsWindow(msg->hwnd)) return 0;
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Returns whether the window was visible before, not whether the call worked. Commands other than
// SW_HIDE all show it in its normal state.
bool ShowWindow(HWND window, int command) {
    if (!window) return false;
    const bool wasVisible = window->isVisible();
    if (command == SW_HIDE)
        window->hide();
    else
        window->showNormal();
    return wasVisible;
}

bool IsWindowVisible(HWND window) {
    return window && window->isVisible();
}

RECT GetClientRect(HWND window) {
    if (!window) return {};
    const qreal dpr = ratioOf(window);
    return RECT{0, 0, toPhysical(window->width(), dpr), toPhysical(window->height(), dpr)};
}

RECT GetWindowRect(HWND window) {
    if (!window) return {};
    const qreal dpr = ratioOf(window);
    // A child's rectangle is relative to its parent. The far edges are built from left plus width
    // because QRect::right() is one less: left 10 and width 100 give 110 here, not 109.
    const QRect g = window->isWindow() ? QRect(window->pos(), window->size()) : window->geometry();
    return RECT{toPhysical(g.left(), dpr), toPhysical(g.top(), dpr), toPhysical(g.left() + g.width(), dpr),
                toPhysical(g.top() + g.height(), dpr)};
}

QString GetWindowText(HWND window) {
    return window ? window->windowTitle() : QString();
}

// Position and size are both applied whatever the flags say, and a size below one logical pixel is
// raised to one.
bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    (void)insertAfter;
    (void)flags;
    if (!window) return false;
    const qreal dpr = ratioOf(window);
    window->move(toLogical(x, dpr), toLogical(y, dpr));
    window->resize(qMax(1, toLogical(cx, dpr)), qMax(1, toLogical(cy, dpr)));
    // A hidden window hears of its new size at once, not only when it is shown.
    if (asTopLevel(window) && !window->isVisible())
        SendMessage(window, WM_SIZE, 0,
                    MAKELPARAM(toPhysical(window->width(), dpr), toPhysical(window->height(), dpr)));
    return true;
}

bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint) {
    if (!window) return false;
    const qreal dpr = ratioOf(window);
    window->setGeometry(toLogical(x, dpr), toLogical(y, dpr), toLogical(width, dpr), toLogical(height, dpr));
    if (repaint) window->update();
    return true;
}

HWND SetParent(HWND child, HWND parent) {
    if (!child) return nullptr;
    QWidget* old = child->parentWidget();
    // QWidget::setParent() hides the widget, even one that was visible.
    child->setParent(parent);
    child->show(); // a child window keeps showing inside its new parent
    return old;
}

HWND SetFocus(HWND window) {
    // Read before the change so the previous holder can be returned. A null window leaves the
    // focus where it is.
    QWidget* old = QApplication::focusWidget();
    if (window) window->setFocus(Qt::ActiveWindowFocusReason);
    return old;
}

HWND GetFocus() {
    return QApplication::focusWidget();
}

// GWLP_USERDATA is the one index kept; others read as 0, just like a slot that was never set.
LONG_PTR GetWindowLongPtr(HWND window, int index) {
    TopLevelWindow* w = asTopLevel(window);
    return w && index == GWLP_USERDATA ? w->userData : 0;
}

LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
    TopLevelWindow* w = asTopLevel(window);
    if (!w || index != GWLP_USERDATA) return 0;
    const LONG_PTR old = w->userData;
    w->userData = value;
    return old;
}

QScreen* MonitorFromPoint(POINT point, DWORD flags) {
    (void)flags;
    if (QScreen* s = QGuiApplication::screenAt(QPoint(point.x, point.y))) return s;
    // Nearest: the screen whose geometry lies closest to the point.
    QScreen* best = QGuiApplication::primaryScreen();
    // Starts at the maximum so that the first screen is taken; on a tie the earlier screen stays.
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        // Distance to the screen along each axis, 0 when the point is within its span. For a
        // screen spanning x 0 to 1919, a point at x 2000 level with it gives 81 and 0, so 6561
        // squared. Squares keep the order and avoid a root.
        const qint64 dx =
            point.x < g.left() ? g.left() - point.x : (point.x > g.right() ? point.x - g.right() : 0);
        const qint64 dy =
            point.y < g.top() ? g.top() - point.y : (point.y > g.bottom() ? point.y - g.bottom() : 0);
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = s;
        }
    }
    return best;
}

namespace {
// Its address serves as the one module handle; the value is not used.
int g_systemModule = 0;
}

HMODULE LoadLibraryA(const char* name) {
    if (name && QByteArray(name).compare("User32.dll", Qt::CaseInsensitive) == 0) return &g_systemModule;
    return nullptr;
}

// Resolves a single name, and only with the handle from LoadLibraryA. The caller must cast the
// pointer back to the function's real signature before calling it.
FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (module == &g_systemModule && name && qstrcmp(name, "EnableNonClientDpiScaling") == 0)
        return reinterpret_cast<FARPROC>(&enableNonClientDpiScaling);
    return nullptr;
}

bool FreeLibrary(HMODULE module) {
    return module == &g_systemModule;
}

// --- console, COM, debugger -------------------------------------------------------------------

bool AttachConsole(DWORD processId) {
    (void)processId;
    // Started from a terminal: the standard streams already are the parent's console.
    return isatty(STDIN_FILENO) || isatty(STDOUT_FILENO) || isatty(STDERR_FILENO);
}

bool AllocConsole() {
    // Opening this device succeeds only if the process has a controlling terminal, so the open is
    // a probe and the descriptor is closed at once. O_NOCTTY keeps the probe from acquiring a
    // terminal.
    const int fd = ::open(ConsoleDevice(), O_WRONLY | O_NOCTTY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool IsDebuggerPresent() {
    // The kernel lists the tracing process here: "TracerPid:" is 10 characters, and the number
    // after it is 0 when nobody traces. An unreadable file counts as no debugger.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith("TracerPid:")) return line.mid(10).trimmed().toLongLong() != 0;
    return false;
}

const char* ConsoleDevice() {
    return "/dev/tty";
}

HRESULT CoInitializeEx(void* reserved, DWORD model) {
    (void)reserved;
    (void)model;
    return S_OK; // no component model to start on this desktop
}

void CoUninitialize() {}

// --- command line -----------------------------------------------------------------------------

void SetProcessArguments(int argc, char** argv) {
    // Replaces the earlier list, converting from the locale's encoding to UTF-16, and clears a
    // failure set for a test.
    auto& args = processArguments();
    args.clear();
    for (int i = 0; i < argc; ++i)
        args.push_back(QString::fromLocal8Bit(argv[i]).toStdU16String());
    g_splitFails = false;
}

void SetCommandLineForTesting(std::optional<std::vector<std::u16string>> arguments) {
    // No value means the split fails; an empty list means it succeeds with a count of 0.
    g_splitFails = !arguments.has_value();
    processArguments() = arguments.value_or(std::vector<std::u16string>{});
}

const char16_t* GetCommandLineW() {
    return kCommandLineToken;
}

// The caller owns the result and must release it with LocalFree. For two arguments "a" and "bc" it
// allocates three pointers, the last null, and strings of 2 and 3 units with their terminators.
char16_t** CommandLineToArgvW(const char16_t* commandLine, int* count) {
    if (!commandLine || g_splitFails) {
        if (count) *count = 0;
        return nullptr;
    }
    const auto& args = processArguments();
    auto** out = new char16_t*[args.size() + 1];
    for (size_t i = 0; i < args.size(); ++i) {
        out[i] = new char16_t[args[i].size() + 1];
        std::copy(args[i].begin(), args[i].end(), out[i]);
        out[i][args[i].size()] = u'\0';
    }
    out[args.size()] = nullptr;
    if (count) *count = int(args.size());
    return out;
}

void LocalFree(void* memory) {
    // The cast is unchecked, so only arrays from CommandLineToArgvW may be passed. The null entry
    // at the end stops the walk.
    auto** array = static_cast<char16_t**>(memory);
    if (!array) return;
    for (char16_t** p = array; *p; ++p)
        delete[] * p;
    delete[] array;
}

// Returns the byte count, or 0 on failure. A negative length means the text is terminated, and the
// terminator is then converted and counted too: "é" with length -1 gives 3 bytes, C3 A9 00.
int WideCharToMultiByte(DWORD codePage, DWORD flags, const char16_t* text, int length, char* out,
                        int outSize) {
    if (codePage != CP_UTF8 || !text) return 0;
    const bool strict = flags & WC_ERR_INVALID_CHARS;
    qsizetype n = length;
    const bool withTerminator = length < 0;
    if (withTerminator) n = std::char_traits<char16_t>::length(text);
    std::string bytes;
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i];
        // Joins a high and a low surrogate: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
        // surrogate without its partner, also one cut off by the length, fails in strict mode and
        // otherwise becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
                ++i;
            } else if (strict) {
                return 0;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            if (strict) return 0;
            c = 0xFFFD;
        }
        // Picks one to four bytes by the size of the code point, six bits in each trailing byte.
        // U+20AC takes three: E2 82 AC.
        if (c < 0x80) {
            bytes += char(c);
        } else if (c < 0x800) {
            bytes += char(0xC0 | (c >> 6));
            bytes += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += char(0xE0 | (c >> 12));
            bytes += char(0x80 | ((c >> 6) & 0x3F));
            bytes += char(0x80 | (c & 0x3F));
        } else {
            bytes += char(0xF0 | (c >> 18));
            bytes += char(0x80 | ((c >> 12) & 0x3F));
            bytes += char(0x80 | ((c >> 6) & 0x3F));
            bytes += char(0x80 | (c & 0x3F));
        }
    }
    if (withTerminator) bytes += '\0';
    const int needed = int(bytes.size());
    // Without a buffer this is a size query. A buffer that is too small gets nothing written, not
    // a cut-off text.
    if (!out || outSize == 0) return needed;
    if (outSize < needed) return 0;
    std::copy(bytes.begin(), bytes.end(), out);
    return needed;
}

// --- registry and title bar -------------------------------------------------------------------

ThemeSource* CurrentThemeSource() {
    // A source set for testing takes precedence. The desktop source is built on first need, once,
    // and starts being watched right then.
    if (g_testThemeSource) return g_testThemeSource;
    static DesktopThemeSource* desktop = [] {
        auto* s = new DesktopThemeSource(QCoreApplication::instance());
        watchTheme(s);
        return s;
    }();
    return desktop;
}

void SetThemeSourceForTesting(ThemeSource* source) {
    g_testThemeSource = source;
    // The pointer is assigned first, so with null CurrentThemeSource() already yields the desktop
    // source, and watching moves back to it.
    watchTheme(source ? source : CurrentThemeSource());
}

LSTATUS RegGetValueW(HKEY key, const QString& subKey, const QString& value, DWORD flags, DWORD* type,
                     void* data, DWORD* size) {
    // Only this one value is backed, by the current theme source. If the source has no preference,
    // the value is reported as missing, so callers use their own default.
    if (key != HKEY_CURRENT_USER ||
        subKey != QLatin1String("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize") ||
        value != QLatin1String("AppsUseLightTheme"))
        return ERROR_FILE_NOT_FOUND;
    if (!(flags & RRF_RT_REG_DWORD)) return ERROR_UNSUPPORTED_TYPE;
    const std::optional<DWORD> v = CurrentThemeSource()->appsUseLightTheme();
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = 4; // REG_DWORD
    // A null data pointer is allowed and asks just for the type and size.
    if (data && size && *size >= sizeof(DWORD)) *static_cast<DWORD*>(data) = *v;
    if (size) *size = sizeof(DWORD);
    return ERROR_SUCCESS;
}

HRESULT DwmSetWindowAttribute(HWND window, DWORD attribute, const void* value, DWORD size) {
    TopLevelWindow* w = asTopLevel(window);
    // A wrong attribute or size is rejected before the value is read, so the BOOL read below
    // matches what the caller passed.
    if (!w || !value || attribute != DWMWA_USE_IMMERSIVE_DARK_MODE || size != sizeof(BOOL))
        return E_INVALIDARG;
    const BOOL dark = *static_cast<const BOOL*>(value);
    w->attributes[attribute] = dark;
    applyDarkVariant(w, dark != 0);
    return S_OK;
}

// Knows only attributes set earlier on this window; on false the caller's value is left untouched.
bool DwmGetWindowAttribute(HWND window, DWORD attribute, void* value, DWORD size) {
    TopLevelWindow* w = asTopLevel(window);
    if (!w || !value || size != sizeof(BOOL)) return false;
    const auto it = w->attributes.find(attribute);
    if (it == w->attributes.end()) return false;
    *static_cast<BOOL*>(value) = it->second;
    return true;
}

} // namespace platform
