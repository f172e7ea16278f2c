#include "engine_window.h"

#include "plugin_registrant.h"

#include "engine/startup_trace.h"

#include <cstdio>

EngineWindow::EngineWindow(const engine::EngineProject& project) : m_project(project) {}

EngineWindow::~EngineWindow() {
    if (m_viewController) {
        auto controller = std::move(m_viewController);
        controller.reset();
    }
}

bool EngineWindow::AfterCreate() {
    if (!Win32Window::AfterCreate()) return false;
    const platform::RECT frame = ClientArea();
    // The new controller replaces the old one, which ends with its engine.
    engine::startupMark("host window created");
    auto engine = engine::Engine::create(m_project);
    if (engine)
        engine->setPlatformBrightness(SystemBrightness()); // the application starts in the right theme
    m_viewController =
        engine::ViewController::create(frame.right - frame.left, frame.bottom - frame.top, std::move(engine));
    if (!m_viewController || !m_viewController->engine() || !m_viewController->view()) return false;
    engine::startupMark("engine view created");
    // The application starts after the first frame is on screen. If it cannot, the window goes
    // and the program ends with 1, as when the view could not be created.
    m_applicationFailed = false;
    m_viewController->setApplicationFailedCallback([this] {
        m_applicationFailed = true;
        if (GetHandle()) platform::PostMessage(GetHandle(), platform::WM_CLOSE, 0, 0);
    });
    RegisterAllPlugins(m_viewController->engine());
    engine::startupMark("plug-ins registered");
    AttachContent(m_viewController->viewWindow());
    SyncPlatformBrightness();
    engine::startupMark("desktop brightness read");
    m_viewController->setNextFrameCallback([this] {
        engine::startupMark("first frame (hidden)");
        ShowHostWindow();
        // GRANIVO_STARTUP_PROBE=app: the application ends the program once its root is drawn.
        const QByteArray probe = qgetenv("GRANIVO_STARTUP_PROBE");
        if (!probe.isEmpty() || engine::startupTraceOn())
            ReportFirstFrameOnScreen(!probe.isEmpty(), !probe.isEmpty() && probe != "app");
    });
    m_viewController->forceRedraw();
    return true;
}

void EngineWindow::ReportFirstFrameOnScreen(bool printMarker, bool thenEnd) {
    // The start-up benchmark measures up to the first frame painted in the shown window, then
    // wants the process to end at once; the start-up trace only notes the frame.
    engine::EngineView* view = m_viewController ? m_viewController->view() : nullptr;
    if (!view) return;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(view, &engine::EngineView::framePainted, view, [this, connection, printMarker, thenEnd] {
        QObject::disconnect(*connection);
        engine::startupMark("first frame on screen");
        if (printMarker) {
            std::printf("granivo-first-frame\n");
            std::fflush(stdout);
        }
        if (thenEnd) platform::PostMessage(GetHandle(), platform::WM_CLOSE, 0, 0);
    });
}

void EngineWindow::BeforeDestroy() {
    if (m_viewController) {
        auto controller = std::move(m_viewController);
        m_viewController = nullptr;
        controller.reset();
    }
}

platform::LRESULT EngineWindow::HandleWindowMessage(platform::HWND window, platform::UINT message,
                                                    platform::WPARAM wparam, platform::LPARAM lparam) {
    if (m_viewController) {
        if (auto result = m_viewController->handleTopLevelWindowProc(window, message, wparam, lparam))
            return *result;
    }
    switch (message) {
    case platform::WM_FONTCHANGE:
        if (m_viewController) m_viewController->reloadSystemFonts();
        break;
    case platform::WM_DWMCOLORIZATIONCOLORCHANGED:
        SyncPlatformBrightness();
        break;
    default:
        break;
    }
    return Win32Window::HandleWindowMessage(window, message, wparam, lparam);
}

void EngineWindow::SyncPlatformBrightness() {
    if (m_viewController) m_viewController->setPlatformBrightness(SystemBrightness());
}

engine::Brightness EngineWindow::SystemBrightness() {
    // An unknown preference keeps the light default.
    const std::optional<bool> light = AppsUseLightTheme();
    return light && !*light ? engine::Brightness::Dark : engine::Brightness::Light;
}
