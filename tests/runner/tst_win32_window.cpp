/*
 * Drives the runner's native window through the platform layer: creation and scaling, title bar
 * colour, first frame, message routing, closing and failed starts. PlainWindow exercises
 * Win32Window alone, while EngineWindow adds an engine that loads a fake application library. The
 * tests share one FakeThemeSource, installed once and put back to light before each test. Several
 * steps happen only when events are processed: the window is created hidden, a frame is painted,
 * the window is shown, and the application and the icon follow. Tests therefore either check at
 * once, before events run, or wait for the later state.
 */
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <QTest>

#include "engine/engine.h"
#include "engine_window.h"
#include "platform/win32.h"
#include "plugin_registrant.h"
#include "win32_window.h"
#include "support/test_fixtures.h"

namespace {

class FakeThemeSource : public platform::ThemeSource {
public:
    std::optional<platform::DWORD> value;
    std::optional<platform::DWORD> appsUseLightTheme() override { return value; }
    // Stores the value before emitting, so a listener that reads it back during the signal gets
    // the new one. Assigning the field directly changes the value without telling anyone, which
    // some tests rely on.
    void set(std::optional<platform::DWORD> v) {
        value = v;
        Q_EMIT changed();
    }
};

// A bare window: counts what reaches the runner's own handling.
class PlainWindow : public Win32Window {
public:
    QList<platform::UINT> seen;

protected:
    platform::LRESULT HandleWindowMessage(platform::HWND w, platform::UINT m, platform::WPARAM wp,
                                          platform::LPARAM lp) override {
        // Recorded before the base class acts, and then passed on unchanged, so the window behaves
        // as it would without the recording.
        seen.append(m);
        return Win32Window::HandleWindowMessage(w, m, wp, lp);
    }
};

// A test passes another library path to make the start fail; the rest of the project stays the
// same.
engine::EngineProject fakeProject(const QString& library = QStringLiteral(GRANIVO_FAKE_APP)) {
    engine::EngineProject p = engine::EngineProject::fromDataFolder(QStringLiteral("data"));
    p.aotLibraryPath = library;
    p.dartEntrypointArguments = {"a"};
    return p;
}

// Keeps three cases apart: 1 for dark, 0 for light, and no value when the attribute cannot be read
// because the window never set it.
std::optional<int> darkAttribute(platform::HWND w) {
    platform::BOOL dark = -1;
    if (!platform::DwmGetWindowAttribute(w, platform::DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark)))
        return std::nullopt;
    return dark;
}

// RECT holds edges while QRect takes a size, so the far edges are turned into width and height:
// 30, 40, 1630, 940 becomes a 1600 by 900 rectangle at 30, 40.
QRect rectOf(const platform::RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The application starts once the window's first frame is on screen.
bool waitForApplication(const EngineWindow& window) {
    // Processes events while it polls, which is what lets the first frame and the start happen.
    // The controller is tested first because it is null when the engine could not be created or
    // the window has closed. Returns false when the wait times out.
    return QTest::qWaitFor(
        [&] { return window.viewController() && window.viewController()->applicationStarted(); });
}

} // namespace


class TstWin32Window : public QObject {
    Q_OBJECT
    FakeThemeSource m_theme;

private Q_SLOTS:
    void initTestCase() { platform::SetThemeSourceForTesting(&m_theme); }
    // Assigned without a signal: no window is alive between tests, and each window reads the value
    // when it is created.
    void init() { m_theme.value = 1; }
    // Runs after the test's local windows are destroyed, so a live count above 0 means that one
    // was not accounted for. The DPI override is cleared here because it would otherwise scale the
    // windows of later tests.
    void cleanup() {
        QTest::qWait(5); // let the application's pending start-up calls finish
        engine::setMonitorDpiForTesting(0);
        QCOMPARE(Win32Window::LiveWindowCount(), 0);
    }

    void createdAtScaledRectangle_data() {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("96") << 96 << QRect(10, 10, 1280, 720);
        // The factor is 120 / 96 = 1.25. The size comes out whole, 1600 by 900, but the origin is
        // 12.5 and must lose its fraction to become 12.
        QTest::newRow("120") << 120 << QRect(12, 12, 1600, 900);
        QTest::newRow("144") << 144 << QRect(15, 15, 1920, 1080);
    }
    void createdAtScaledRectangle() {
        QFETCH(int, dpi);
        QFETCH(QRect, expected);
        QCOMPARE(rectOf(ScaleForDpi(10, 10, 1280, 720, dpi)), expected);
        // Must come before the window is created: CreateHostWindow takes the unscaled origin and
        // size and applies the monitor's DPI to them.
        engine::setMonitorDpiForTesting(dpi);
        PlainWindow window;
        QVERIFY(window.CreateHostWindow(QStringLiteral("granivo_new"), {10, 10}, {1280, 720}));
        QCOMPARE(rectOf(platform::GetWindowRect(window.GetHandle())), expected);
        QCOMPARE(platform::GetWindowText(window.GetHandle()), QStringLiteral("granivo_new"));
        QVERIFY(!platform::IsWindowVisible(window.GetHandle()));
    }

    void titleBarFollowsThemeValue_data() {
        QTest::addColumn<std::optional<platform::DWORD>>("value");
        QTest::addColumn<std::optional<int>>("dark");
        QTest::newRow("0: dark") << std::optional<platform::DWORD>(0) << std::optional<int>(1);
        QTest::newRow("1: light") << std::optional<platform::DWORD>(1) << std::optional<int>(0);
        // Without a theme value the attribute must stay unset, which is not the same as being set
        // to light.
        QTest::newRow("missing: system default") << std::optional<platform::DWORD>() << std::optional<int>();
    }
    void titleBarFollowsThemeValue() {
        QFETCH(std::optional<platform::DWORD>, value);
        QFETCH(std::optional<int>, dark);
        m_theme.value = value;
        PlainWindow window;
        QVERIFY(window.CreateHostWindow(QStringLiteral("granivo_new"), {10, 10}, {1280, 720}));
        QCOMPARE(darkAttribute(window.GetHandle()), dark);
    }

    void titleBarSwitchesWhileRunning() {
        EngineWindow window(fakeProject());
        QVERIFY(window.CreateHostWindow(QStringLiteral("granivo_new"), {10, 10}, {1280, 720}));
        QVERIFY(waitForApplication(window));
        auto* host = window.viewController()->engine()->host();
        QCOMPARE(darkAttribute(window.GetHandle()), std::optional<int>(0));
        QCOMPARE(host->platformBrightness(), engine::Brightness::Light);
        // The checks follow without processing events, so the title bar and the engine's
        // brightness must both be updated inside the signal itself.
        m_theme.set(0);
        QCOMPARE(darkAttribute(window.GetHandle()), std::optional<int>(1));
        QCOMPARE(host->platformBrightness(), engine::Brightness::Dark);
        m_theme.set(1);
        QCOMPARE(darkAttribute(window.GetHandle()), std::optional<int>(0));
        QCOMPARE(host->platformBrightness(), engine::Brightness::Light);
    }

    void applicationStartsWithTheDesktopBrightness() {
        // Set before the window exists and without a signal, so Dark can only come from the value
        // read during start-up, not from a later change.
        m_theme.value = 0;
        EngineWindow window(fakeProject());
        QVERIFY(window.CreateHostWindow(QStringLiteral("granivo_new"), {10, 10}, {1280, 720}));
        QVERIFY(waitForApplication(window));
        QCOMPARE(window.viewController()->engine()->host()->platformBrightness(), engine::Brightness::Dark);
        QCOMPARE(window.viewController()
                     ->view()
                     ->findChild<QWidget*>("fake_app_label")
                     ->property("startBrightness"),
                 QVariant(int(engine::Brightness::Dark)));
    }

    void hiddenUntilFirstFrame() {
        EngineWindow window(fakeProject());
        QVERIFY(window.CreateHostWindow(QStringLiteral("granivo_new"), {10, 10}, {1280, 720}));
        engine::EngineView* view = window.viewController()->view();
        QVERIFY(!platform::IsWindowVisible(window.GetHandle()));
        QCOMPARE(view->framesPainted(), 0);
        QList<bool> visibleAtFrame;
        QList<bool> applicationAtVisibleFrame;
        QList<bool> iconAtVisibleFrame;
        // Frames are painted while the window is still hidden too. Each one records the visibility
        // at that moment, and only frames on a visible window record whether the application and
        // the icon were already there.
        connect(view, &engine::EngineView::framePainted, this, [&] {
            const bool visible = platform::IsWindowVisible(window.GetHandle());
            visibleAtFrame.append(visible);
            if (visible) {
                applicationAtVisibleFrame.append(window.viewController()->applicationStarted());
                iconAtVisibleFrame.append(!window.GetHandle()->windowIcon().isNull());
            }
        });
        QVERIFY(window.GetHandle()->windowIcon().isNull());
        QTRY_VERIFY(platform::IsWindowVisible(window.GetHandle()));
        QVERIFY(!visibleAtFrame.isEmpty());
        // The first frame has to be painted before the window is shown, so that the window never
        // appears without content.
        QCOMPARE(visibleAtFrame.first(), false);
        // The first frame on screen waits for nothing of the application; it starts right after.
        QVERIFY(waitForApplication(window));
        QVERIFY(!applicationAtVisibleFrame.isEmpty());
        QCOMPARE(applicationAtVisibleFrame.first(), false);
        // Nor for the window's icon, whose vector engine is a plug-in to load: it comes right after.
        QCOMPARE(iconAtVisibleFrame.first(), false);
        QTRY_VERIFY(!window.GetHandle()->windowIcon().isNull());
        QVERIFY(view->findChild<QWidget*>("fake_app_label"));
        // The view fills the client area and has the focus within the window.
        QCOMPARE(view->parentWidget(), window.GetHandle());
        QCOMPARE(rectOf(platform::GetWindowRect(view)), rectOf(window.ClientArea()));
        // focusWidget() gives the child that would receive the focus within this window, so the
        // check holds even when the window is not the active one.
        QCOMPARE(window.GetHandle()->focusWidget(), view);
    }

    void iconComesToAShownWindowTheDesktopDoesNotExpose() {
        PlainWindow window;
        QVERIFY(window.CreateHostWindow(QStringLiteral("granivo_new"), {10, 10}, {1280, 720}));
        QWindow* handle = window.GetHandle()->windowHandle();
        QVERIFY(handle);
        // Shown as far as the window knows, never exposed: the icon still comes.
        QShowEvent shown;
        // The event goes straight to the QWindow and nothing is really shown, so no expose event
        // follows. The icon must therefore not depend on exposure alone.
        QCoreApplication::sendEvent(handle, &shown);
        QVERIFY(!handle->isExposed());
        QVERIFY(window.GetHandle()->windowIcon().isNull());
        QTRY_VERIFY(!window.GetHandle()->windowIcon().isNull());
    }

    void pluginsRegisteredInFixedOrder() {
        EngineWindow window(fakeProject());
        QVERIFY(window.CreateHostWindow(QStringLiteral("granivo_new"), {10, 10}, {1280, 720}));
        // The list comparison is sensitive to order, so a plug-in added, removed or moved in the
        // registrant has to be changed here as well. Registration is complete when
        // CreateHostWindow returns; there is no wait for the application.
        QCOMPARE(
            window.viewController()->engine()->registeredPluginNames(),
            (QStringList{"DeepLinksPlugin", "FileSelectorPlugin", "FirebaseAuthPlugin", "FirebaseCorePlugin",
                         "FirebaseStoragePlugin", "LocalAuthPlugin", "PermissionsPlugin", "ScreenInfoPlugin",
                         "UrlLauncherPlugin", "WindowManagerPlugin"}));
    }

    void messageHandledByEngineNeverReachesRunner() {
        EngineWindow window(fakeProject());
        QVERIFY(window.CreateHostWindow(QStringLiteral("granivo_new"), {10, 10}, {1280, 720}));
        engine::PluginRegistrar* reg = window.viewController()->engine()->getRegistrarForPlugin("TestPlugin");
        const int id = reg->registerTopLevelWindowProcDelegate(
            [](QWidget*, quint32 m, engine::WParam, engine::LParam) -> std::optional<engine::LResult> {
                // A returned value ends the handling with that result; nullopt lets the message go
                // on to the runner.
                if (m == platform::WM_SIZE || m == platform::WM_DESTROY) return 42;
                return std::nullopt;
            });
        platform::HWND content = window.GetContent();
        // Makes the content deliberately too small, so that any layout done by the runner would
        // show as a changed size.
        platform::MoveWindow(content, 0, 0, 10, 10, false);
        QCOMPARE(
            platform::SendMessage(window.GetHandle(), platform::WM_SIZE, 0, platform::MAKELPARAM(1280, 720)),
            42);
        QCOMPARE(content->size(), QSize(10, 10));
        // With WM_DESTROY answered by the delegate, the runner's teardown does not run, and both
        // the handle and the controller remain.
        QCOMPARE(platform::SendMessage(window.GetHandle(), platform::WM_DESTROY, 0, 0), 42);
        QVERIFY(window.GetHandle() != nullptr);
        QVERIFY(window.viewController() != nullptr);

        // The same WM_SIZE now reaches the runner: the result goes from 42 to 0 and the content
        // fills the client area again.
        reg->unregisterTopLevelWindowProcDelegate(id);
        QCOMPARE(
            platform::SendMessage(window.GetHandle(), platform::WM_SIZE, 0, platform::MAKELPARAM(1280, 720)),
            0);
        QCOMPARE(rectOf(platform::GetWindowRect(content)), rectOf(window.ClientArea()));
    }

    void messageTable() {
        PlainWindow window;
        QVERIFY(window.CreateHostWindow(QStringLiteral("granivo_new"), {10, 10}, {1280, 720}));
        auto* content = new QWidget;
        // Attaching makes the window the content's Qt parent, so the window deletes it and the
        // test must not.
        window.AttachContent(content);
        QCOMPARE(content->parentWidget(), window.GetHandle());

        // Resizing keeps the content filling the client area.
        platform::SetWindowPos(window.GetHandle(), nullptr, 10, 10, 800, 600, 0);
        QCoreApplication::sendPostedEvents();
        QVERIFY(window.seen.contains(platform::WM_SIZE));
        QCOMPARE(content->size(), QSize(800, 600));

        // A DPI change moves the window to the suggested rectangle.
        platform::RECT suggested{30, 40, 30 + 1600, 40 + 900};
        // The message carries the address of the rectangle. A local is enough because SendMessage
        // returns only after the message is handled.
        platform::SendMessage(window.GetHandle(), platform::WM_DPICHANGED, 0,
                              reinterpret_cast<platform::LPARAM>(&suggested));
        QCOMPARE(rectOf(platform::GetWindowRect(window.GetHandle())), QRect(30, 40, 1600, 900));

        // Activation gives the content the keyboard focus.
        content->clearFocus();
        platform::SendMessage(window.GetHandle(), platform::WM_ACTIVATE, platform::WA_ACTIVE, 0);
        QCOMPARE(window.GetHandle()->focusWidget(), content);

        // A theme change re-reads the value.
        m_theme.value = 0;
        // The value above was changed without a signal, so only this message can bring the title
        // bar to dark.
        platform::SendMessage(window.GetHandle(), platform::WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        QCOMPARE(darkAttribute(window.GetHandle()), std::optional<int>(1));
    }

    void fontChangeReachesTheView() {
        EngineWindow window(fakeProject());
        QVERIFY(window.CreateHostWindow(QStringLiteral("granivo_new"), {10, 10}, {1280, 720}));
        QVERIFY(waitForApplication(window));
        QWidget* label = window.viewController()->view()->findChild<QWidget*>("fake_app_label");
        QVERIFY(label);
        struct Counter : QObject {
            int fontChanges = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::ApplicationFontChange) ++fontChanges;
                // False lets the event continue to the label; the filter only counts it.
                return false;
            }
        } counter;
        label->installEventFilter(&counter);
        platform::SendMessage(window.GetHandle(), platform::WM_FONTCHANGE, 0, 0);
        // Exactly one: the change must reach a widget deep inside the view, and must not be
        // delivered to it twice.
        QCOMPARE(counter.fontChanges, 1);
        label->removeEventFilter(&counter);
    }

    void closingDestroysWindowAndPostsQuit() {
        // Held by pointer so that the window object can be destroyed in the middle of the test and
        // the class registration checked afterwards.
        auto window = std::make_unique<EngineWindow>(fakeProject());
        QVERIFY(window->CreateHostWindow(QStringLiteral("granivo_new"), {10, 10}, {1280, 720}));
        window->SetQuitWhenClosed(true);
        QTRY_VERIFY(platform::IsWindowVisible(window->GetHandle()));
        // A QPointer turns null when its object is deleted, which shows that closing destroys the
        // view and does not just hide it.
        QPointer<engine::EngineView> view = window->viewController()->view();
        QVERIFY(Win32Window::IsWindowClassRegistered());

        window->GetHandle()->close(); // as the user closing it
        QVERIFY(window->GetHandle() == nullptr);
        QVERIFY(window->viewController() == nullptr);
        QVERIFY(view.isNull());
        platform::MSG msg;
        // GetMessage returns false for WM_QUIT but still fills in the message, whose wParam is the
        // exit code.
        QVERIFY(!platform::GetMessage(&msg, nullptr, 0, 0));
        QCOMPARE(msg.message, platform::WM_QUIT);
        QCOMPARE(msg.wParam, platform::WPARAM(0));

        window.reset();
        QVERIFY(!Win32Window::IsWindowClassRegistered());
        QCOMPARE(Win32Window::LiveWindowCount(), 0);
    }

    void closingWithoutQuitFlagPostsNothing() {
        PlainWindow window;
        QVERIFY(window.CreateHostWindow(QStringLiteral("granivo_new"), {10, 10}, {1280, 720}));
        platform::SendMessage(window.GetHandle(), platform::WM_CLOSE, 0, 0);
        QVERIFY(window.GetHandle() == nullptr);
        // Without a message of its own in the queue, the GetMessage below would have nothing to
        // return and would keep waiting.
        platform::PostMessage(nullptr, platform::WM_NCCREATE, 7, 0);
        platform::MSG msg;
        QVERIFY(platform::GetMessage(&msg, nullptr, 0, 0));
        QCOMPARE(msg.wParam, platform::WPARAM(7)); // our marker came first: no quit was queued
    }

    void missingLibraryLeavesHiddenWindowAndNoPlugins() {
        EngineWindow window(fakeProject(QStringLiteral("/nonexistent/data/app.so")));
        // A missing file is noticed during creation: the call returns false, yet the native window
        // stays, hidden and without a controller. ApplicationFailed stays false, as it reports a
        // failure of a later start.
        QVERIFY(!window.CreateHostWindow(QStringLiteral("granivo_new"), {10, 10}, {1280, 720}));
        QVERIFY(window.viewController() == nullptr);
        QVERIFY(window.GetHandle() != nullptr);
        QVERIFY(!platform::IsWindowVisible(window.GetHandle()));
        QVERIFY(!window.ApplicationFailed());
    }

    // A library that is there but cannot start is found out after the first frame: the window
    // then goes, its engine with it, and the message loop ends.
    void applicationFailureClosesTheWindow_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QByteArray>("exitValue");
        // The empty path tells the test to write a text file and use that as the library.
        QTest::newRow("not a library") << QString() << QByteArray();
        QTest::newRow("no entry point") << QStringLiteral(GRANIVO_FAKE_APP_NO_ENTRY) << QByteArray();
        QTest::newRow("entry point refuses") << QStringLiteral(GRANIVO_FAKE_APP) << QByteArray("3");
    }
    void applicationFailureClosesTheWindow() {
        QFETCH(QString, library);
        QFETCH(QByteArray, exitValue);
        // Declared before the window, so the directory and the library file in it are removed only
        // after the window is gone.
        QTemporaryDir dir;
        if (library.isEmpty()) {
            library = dir.filePath(QStringLiteral("app.so"));
            QFile text(library);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not an ELF file\n");
        }
        // The application starts only once the loop below runs, so the variable has to stay set
        // until the loop has ended.
        if (!exitValue.isEmpty()) qputenv("GRANIVO_FAKE_APP_EXIT", exitValue);
        EngineWindow window(fakeProject(library));
        const bool created = window.CreateHostWindow(QStringLiteral("granivo_new"), {10, 10}, {1280, 720});
        QVERIFY(created);
        window.SetQuitWhenClosed(true);
        QVERIFY(!window.ApplicationFailed());
        bool shown = false;
        // Remembers whether any frame was painted on a visible window, since the window is gone by
        // the time this is checked.
        connect(window.viewController()->view(), &engine::EngineView::framePainted, this,
                [&] { shown = shown || platform::IsWindowVisible(window.GetHandle()); });
        QTimer giveUp; // a window that stays ends the loop with 9
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, this, [] { platform::PostQuitMessage(9); });
        giveUp.start(20000);
        platform::MSG msg;
        while (platform::GetMessage(&msg, nullptr, 0, 0)) {
            platform::TranslateMessage(&msg);
            platform::DispatchMessage(&msg);
        }
        // Cleared before the checks, because a failing check leaves the function at once and the
        // variable would affect later tests.
        qunsetenv("GRANIVO_FAKE_APP_EXIT");
        // 0 shows that the window's closing ended the loop, not the timer's 9. It is 0 even in the
        // row that sets 3, so the failure is learnt from ApplicationFailed and not from this code.
        QCOMPARE(msg.wParam, platform::WPARAM(0));
        QVERIFY(shown);
        QVERIFY(window.ApplicationFailed());
        QVERIFY(window.GetHandle() == nullptr);
        QVERIFY(window.viewController() == nullptr);
    }
};

// Widgets need a full QApplication, so the variant without a GUI would not do here.
QTEST_MAIN(TstWin32Window)
#include "tst_win32_window.moc"
