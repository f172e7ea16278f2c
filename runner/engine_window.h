#pragma once

#include "engine/engine.h"
#include "win32_window.h"

#include <memory>

// The top-level window that hosts the engine's view.
class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(const engine::EngineProject& project);
    ~EngineWindow() override;

    engine::ViewController* viewController() const { return m_viewController.get(); }
    // The application did not start after the window was shown; the window closes itself.
    bool ApplicationFailed() const { return m_applicationFailed; }

protected:
    platform::LRESULT HandleWindowMessage(platform::HWND window, platform::UINT message,
                                          platform::WPARAM wparam, platform::LPARAM lparam) override;
    bool AfterCreate() override;
    void BeforeDestroy() override;

private:
    void SyncPlatformBrightness();
    static engine::Brightness SystemBrightness();
    void ReportFirstFrameOnScreen(bool printMarker, bool thenEnd);

    engine::EngineProject m_project;
    std::unique_ptr<engine::ViewController> m_viewController;
    bool m_applicationFailed = false;
};
