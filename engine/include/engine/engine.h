#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/app_host.h"
#include "engine/method_channel.h"

class QLibrary;
class QScreen;

namespace engine {

// Window handles and message words as the embedder's window layer passes them to us.
using NativeWindow = QWidget*;
using WParam = quintptr;
using LParam = qintptr;
using LResult = qintptr;

// How the embedder describes a launch. Paths are relative to the program's folder (an absolute
// path is taken as it is).
struct EngineProject {
    QString assetsPath;
    QString icuDataPath;        // kept for the launch description; Qt brings its own ICU
    QString aotLibraryPath;     // the application library, "data/app.so"
    std::string dartEntrypoint; // empty: the library's default entry point
    std::vector<std::string> dartEntrypointArguments; // UTF-8
    int numericOptions[4] = {0, 0, 0, 0};

    static EngineProject fromDataFolder(const QString& dataFolder);
};

// Resolves a launch path against the folder that holds the running program.
QString resolveAgainstProgramFolder(const QString& path);

// A top-level window message offered to the engine; a delegate answers with a result when it
// handled the message.
using TopLevelWindowProcDelegate =
    std::function<std::optional<LResult>(NativeWindow window, quint32 message, WParam wparam, LParam lparam)>;

class Engine;

// What one plug-in gets from the engine under its registration name.
class PluginRegistrar : public QObject {
    Q_OBJECT
public:
    PluginRegistrar(QString name, Engine* engine);
    ~PluginRegistrar() override;

    const QString& name() const { return m_name; }
    Engine* engine() const { return m_engine; }
    QWidget* view() const;
    QStringList launchArguments() const;

    // Handlers installed through the registrar are removed again when the engine ends.
    void setMethodCallHandler(const QString& channel, MethodHandler handler);
    int registerTopLevelWindowProcDelegate(TopLevelWindowProcDelegate delegate);
    void unregisterTopLevelWindowProcDelegate(int id);

private:
    friend class Engine;
    QString m_name;
    Engine* m_engine;
    QStringList m_channels;
};

// The engine: loads the application library and runs its entry point in a view. The library is
// loaded only once the view's first frame is on screen (see ViewController), so that the window
// shows without waiting for it.
class Engine : public QObject {
    Q_OBJECT
public:
    // nullptr when the application library is missing; the reason goes to the standard error
    // stream as one line. A library that is there but does not load, has no entry point or whose
    // entry point refuses is found out when the application starts.
    static std::unique_ptr<Engine> create(const EngineProject& project);
    ~Engine() override;

    const EngineProject& project() const { return m_project; }
    QStringList launchArguments() const;
    // Null until the application is started.
    AppHost* host() const { return m_host.get(); }
    // True once the application's entry point has run and accepted.
    bool running() const { return m_running; }
    QWidget* view() const { return m_view; }

    // The desktop's light or dark preference; set before the view is created, the application
    // starts with it.
    void setPlatformBrightness(Brightness brightness);

    PluginRegistrar* getRegistrarForPlugin(const QString& pluginName);
    // Registration names in the order the registrars were asked for.
    QStringList registeredPluginNames() const;

    std::optional<LResult> offerTopLevelWindowMessage(NativeWindow window, quint32 message, WParam wparam,
                                                      LParam lparam);

private:
    friend class ViewController;
    friend class PluginRegistrar;
    Engine() = default;
    // Loads the application library and runs its entry point in the view; false, with the reason
    // on the standard error stream, when the library does not load, lacks the entry point or the
    // entry point refuses to start.
    bool run();

    EngineProject m_project;
    QString m_libraryPath;
    std::unique_ptr<QLibrary> m_library;
    GranivoAppMainFn m_entry = nullptr;
    std::unique_ptr<AppHost> m_host;
    QPointer<QWidget> m_view;
    std::vector<std::unique_ptr<PluginRegistrar>> m_registrars;
    std::map<int, TopLevelWindowProcDelegate> m_delegates; // ordered by registration
    int m_nextDelegateId = 1;
    Brightness m_brightness = Brightness::Light;
    bool m_running = false;
};

// The widget the application draws into. Each paint is a frame.
class EngineView : public QWidget {
    Q_OBJECT
public:
    explicit EngineView(QWidget* parent = nullptr);
    int framesPainted() const { return m_frames; }

Q_SIGNALS:
    void framePainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class ViewController;
    void renderPendingFrame();
    void requestStart();
    int m_frames = 0;
    bool m_framePending = false;
    bool m_startRequested = false;
    std::function<void()> m_nextFrameCallback;
    std::function<void()> m_start; // starts the application, once
};

// Owns the engine and its view. The application starts after the view's first frame painted on
// screen (or, should the shown window never be painted, shortly after it was shown).
class ViewController {
public:
    // Width and height in physical pixels. nullptr when the engine is missing.
    static std::unique_ptr<ViewController> create(int width, int height, std::unique_ptr<Engine> engine);
    ~ViewController();

    Engine* engine() const { return m_engine.get(); }
    EngineView* view() const { return m_view; }
    NativeWindow viewWindow() const { return m_view; }

    std::optional<LResult> handleTopLevelWindowProc(NativeWindow window, quint32 message, WParam wparam,
                                                    LParam lparam);
    void reloadSystemFonts();
    // Runs once, after the next frame has been rendered, then is dropped.
    void setNextFrameCallback(std::function<void()> callback);
    void forceRedraw();
    // The desktop's light or dark preference as the embedder reads it.
    void setPlatformBrightness(Brightness brightness);
    // Runs once when the application could not start (the reason is on the standard error
    // stream by then); never from inside a frame. It may not destroy this controller directly.
    void setApplicationFailedCallback(std::function<void()> callback);
    bool applicationStarted() const { return m_engine && m_engine->running(); }

private:
    ViewController() = default;
    void startApplication();
    std::unique_ptr<Engine> m_engine;
    QPointer<EngineView> m_view;
    bool m_startAttempted = false;
    std::function<void()> m_applicationFailed;
};

// Dots per inch of a monitor (96 at 100 %).
int monitorDpi(QScreen* screen);
// Tests pin the DPI every monitor reports; 0 lifts the pin.
void setMonitorDpiForTesting(int dpi);

// Brings the engine's own output streams in line after the embedder reopened stdout/stderr.
void resyncOutputStreams();

} // namespace engine
