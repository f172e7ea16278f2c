/*
 * Runs an application library inside a Qt widget, putting the load off until that widget has
 * painted once. ViewController::create joins an Engine to an EngineView and leaves a start closure
 * in the view; the first visible paint, or a timer set when the view is shown, queues the closure,
 * which reaches Engine::run through startApplication. Window messages go from the controller to
 * the engine and on to the plug-ins' delegates until one answers. Teardown order matters: the view
 * goes first, then delegates, registrars and host.
 */
#include "engine/engine.h"

#include "engine/startup_trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QPainter>
#include <QPicture>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <iostream>

namespace engine {
namespace {

// Only a value above zero pins the DPI.
int g_dpiPin = 0;

QString programName() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("granivo_new") : name;
}

// One line on stderr, the way the view reports that it cannot start.
void reportFailure(const QString& text) {
    // simplified() folds line breaks and runs of spaces into single spaces, so a loader error of
    // several lines still prints as one.
    std::fprintf(stderr, "%s: %s\n", qPrintable(programName()), qPrintable(text.simplified()));
    std::fflush(stderr);
}

// applicationDirPath() needs an application object. Before one exists the folder comes from the
// /proc link, so paths can be resolved that early too.
QString programFolder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

EngineProject EngineProject::fromDataFolder(const QString& dataFolder) {
    EngineProject p;
    p.assetsPath = dataFolder + QStringLiteral("/assets");
    p.icuDataPath = dataFolder + QStringLiteral("/icudtl.dat");
    p.aotLibraryPath = dataFolder + QStringLiteral("/app.so");
    return p;
}

QString resolveAgainstProgramFolder(const QString& path) {
    // With the program in /opt/app, "data/app.so" becomes /opt/app/data/app.so, while filePath()
    // returns an absolute path unchanged.
    return QDir::cleanPath(QDir(programFolder()).filePath(path));
}

// --- registrar --------------------------------------------------------------------------------

PluginRegistrar::PluginRegistrar(QString name, Engine* engine) : m_name(std::move(name)), m_engine(engine) {}

// An empty handler removes the channel's entry from the process-wide messenger. This body runs
// before the QObject base deletes the children, so the entries are gone first.
PluginRegistrar::~PluginRegistrar() {
    // The plug-in objects (our children) die right after this; no call may reach them.
    for (const QString& channel : std::as_const(m_channels))
        MethodChannel(channel).setMethodCallHandler({});
}

QWidget* PluginRegistrar::view() const {
    return m_engine->view();
}

QStringList PluginRegistrar::launchArguments() const {
    return m_engine->launchArguments();
}

void PluginRegistrar::setMethodCallHandler(const QString& channel, MethodHandler handler) {
    // Keeps each name once and only while a handler is set. Both tests must come before the
    // handler is moved away below.
    if (handler && !m_channels.contains(channel)) m_channels.append(channel);
    if (!handler) m_channels.removeAll(channel);
    MethodChannel(channel).setMethodCallHandler(std::move(handler));
}

int PluginRegistrar::registerTopLevelWindowProcDelegate(TopLevelWindowProcDelegate delegate) {
    // Ids only grow, so one is not reused after unregistering, and the map's key order stays the
    // order of registration.
    const int id = m_engine->m_nextDelegateId++;
    m_engine->m_delegates.emplace(id, std::move(delegate));
    return id;
}

void PluginRegistrar::unregisterTopLevelWindowProcDelegate(int id) {
    m_engine->m_delegates.erase(id);
}

// --- engine -----------------------------------------------------------------------------------

std::unique_ptr<Engine> Engine::create(const EngineProject& project) {
    // std::make_unique cannot reach the private constructor.
    std::unique_ptr<Engine> engine(new Engine);
    engine->m_project = project;
    engine->m_libraryPath = resolveAgainstProgramFolder(project.aotLibraryPath);
    if (!QFileInfo::exists(engine->m_libraryPath)) {
        reportFailure(QStringLiteral("cannot create the engine view: the application library %1 is missing")
                          .arg(engine->m_libraryPath));
        return nullptr;
    }
    return engine;
}

Engine::~Engine() {
    // Delegates may refer to plug-in objects, so they go before the registrars. A plug-in that
    // unregisters its id while being destroyed then finds an empty map, where erase does nothing.
    m_delegates.clear();
    m_registrars.clear(); // plug-ins first: they may hold on to the host
    m_host.reset();
}

QStringList Engine::launchArguments() const {
    QStringList out;
    out.reserve(static_cast<qsizetype>(m_project.dartEntrypointArguments.size()));
    for (const std::string& a : m_project.dartEntrypointArguments)
        out.append(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())));
    return out;
}

void Engine::setPlatformBrightness(Brightness brightness) {
    // Kept even without a host: run() hands the stored value to the host it creates.
    m_brightness = brightness;
    if (m_host) m_host->setPlatformBrightness(brightness);
}

PluginRegistrar* Engine::getRegistrarForPlugin(const QString& pluginName) {
    // Each call adds a registrar, even for a name already used. The vector holds pointers, so its
    // growth does not move the registrars and the returned pointer stays valid until the engine
    // ends.
    m_registrars.push_back(std::make_unique<PluginRegistrar>(pluginName, this));
    return m_registrars.back().get();
}

QStringList Engine::registeredPluginNames() const {
    QStringList names;
    for (const auto& r : m_registrars)
        names.append(r->name());
    return names;
}

// Asks in id order and stops at the first delegate that returns a value. The optional is tested,
// not the number in it, so a result of 0 also ends the search. A delegate added during the pass
// waits for the next message.
std::optional<LResult> Engine::offerTopLevelWindowMessage(NativeWindow window, quint32 message, WParam wparam,
                                                          LParam lparam) {
    const auto delegates = m_delegates; // a delegate may unregister itself
    for (const auto& [id, delegate] : delegates) {
        if (!delegate) continue;
        if (auto result = delegate(window, message, wparam, lparam)) return result;
    }
    return std::nullopt;
}

bool Engine::run() {
    const QString& path = m_libraryPath;
    m_library = std::make_unique<QLibrary>(path);
    // The application's code may still be referenced by queued events at exit; keep it mapped.
    m_library->setLoadHints(QLibrary::PreventUnloadHint);
    if (!m_library->load()) {
        reportFailure(QStringLiteral("cannot create the engine view: %1").arg(m_library->errorString()));
        return false;
    }
    startupMark("application library loaded");
    const QByteArray entryName = m_project.dartEntrypoint.empty()
                                     ? QByteArrayLiteral("granivo_app_main")
                                     : QByteArray::fromStdString(m_project.dartEntrypoint);
    // The cast is unchecked: a custom entry point must have exactly the signature of
    // GranivoAppMainFn.
    m_entry = reinterpret_cast<GranivoAppMainFn>(m_library->resolve(entryName.constData()));
    if (!m_entry) {
        reportFailure(QStringLiteral("cannot create the engine view: %1 has no entry point %2")
                          .arg(path, QString::fromLatin1(entryName)));
        return false;
    }
    m_host = std::make_unique<AppHost>(m_view, launchArguments());
    // Set before the entry point runs, so the application reads the real preference at start
    // instead of the default Light.
    m_host->setPlatformBrightness(m_brightness);
    const int rc = m_entry(m_host.get());
    // The host stays in place after a refusal, so host() being non-null does not prove a
    // successful start; running() does.
    if (rc != 0) {
        reportFailure(
            QStringLiteral("cannot create the engine view: the application's entry point returned %1")
                .arg(rc));
        return false;
    }
    m_running = true;
    startupMark("application started");
    return true;
}

// --- view -------------------------------------------------------------------------------------

EngineView::EngineView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("granivo_engine_view"));
    // Promises Qt that every pixel gets painted, so Qt skips the background. paintEvent keeps the
    // promise by filling the whole rect.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

void EngineView::paintEvent(QPaintEvent* event) {
    (void)event;
    // The temporary painter ends with this statement, before the signal below reaches code that
    // might paint.
    QPainter(this).fillRect(rect(), palette().window());
    ++m_frames;
    m_framePending = false;
    Q_EMIT framePainted();
    if (m_nextFrameCallback) {
        // After the frame, not inside it: the callback may show or resize the window.
        auto callback = std::move(m_nextFrameCallback);
        // A moved-from std::function has an unspecified state; without this reset the next paint
        // might take it for a new callback.
        m_nextFrameCallback = nullptr;
        QMetaObject::invokeMethod(this, std::move(callback), Qt::QueuedConnection);
    }
    // The first frame on screen needs nothing of the application: it starts after that frame.
    if (isVisible()) requestStart();
}

void EngineView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A shown window the desktop does not paint (say, on another workspace) must not hold the
    // application back for long.
    if (!m_startRequested && m_start) QTimer::singleShot(250, this, [this] { requestStart(); });
}

void EngineView::requestStart() {
    if (m_startRequested || !m_start) return;
    // Set when queueing, not when running, so a second request in between is dropped.
    m_startRequested = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            auto start = std::move(m_start);
            m_start = nullptr;
            start();
        },
        Qt::QueuedConnection);
}

void EngineView::renderPendingFrame() {
    // A paint since the call was queued has already cleared the flag and delivered the frame.
    if (!m_framePending) return;
    if (isVisible()) {
        update();
        return;
    }
    // A hidden view still produces frames. Recording it is enough: the window shows it for real.
    QPicture frame;
    // render() goes through paintEvent, so the frame is counted, the flag cleared and the
    // next-frame callback queued. The application does not start from here, because the view is
    // not visible.
    render(&frame);
}

std::unique_ptr<ViewController> ViewController::create(int width, int height,
                                                       std::unique_ptr<Engine> engine) {
    if (!engine) return nullptr;
    std::unique_ptr<ViewController> controller(new ViewController);
    auto* view = new EngineView;
    const qreal dpr =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    // Qt sizes widgets in logical pixels: a width of 1280 at a ratio of 2 gives 640. A width of 0
    // becomes 1.
    view->resize(qMax(1, qRound(width / dpr)), qMax(1, qRound(height / dpr)));
    controller->m_view = view;
    engine->m_view = view;
    controller->m_engine = std::move(engine);
    // The view dies with the controller (its destructor deletes it), so the view may call back.
    view->m_start = [c = controller.get()] { c->startApplication(); };
    return controller;
}

void ViewController::startApplication() {
    if (m_startAttempted || !m_engine) return;
    // Set before run(), so a failed start is not tried again.
    m_startAttempted = true;
    if (m_engine->run()) return;
    if (m_applicationFailed) {
        auto failed = std::move(m_applicationFailed);
        m_applicationFailed = nullptr;
        failed();
    }
}

// Must be set before the start is attempted; a callback set after a failed attempt is not called.
void ViewController::setApplicationFailedCallback(std::function<void()> callback) {
    m_applicationFailed = std::move(callback);
}

ViewController::~ViewController() {
    // The engine and its host are still alive here, so widgets may use them while being destroyed.
    // If the view is already gone the pointer is null and delete does nothing.
    delete m_view.data(); // the application's widgets live inside the view
    m_engine.reset();
}

std::optional<LResult> ViewController::handleTopLevelWindowProc(NativeWindow window, quint32 message,
                                                                WParam wparam, LParam lparam) {
    if (!m_engine) return std::nullopt;
    return m_engine->offerTopLevelWindowMessage(window, message, wparam, lparam);
}

void ViewController::reloadSystemFonts() {
    if (!m_view) return;
    // Qt picks up the font set itself; every widget of the view re-lays out its text.
    QList<QWidget*> widgets = m_view->findChildren<QWidget*>();
    // findChildren() leaves out the view itself.
    widgets.prepend(m_view);
    for (QWidget* w : std::as_const(widgets)) {
        QEvent e(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(w, &e);
        w->updateGeometry();
    }
    m_view->update();
}

void ViewController::setNextFrameCallback(std::function<void()> callback) {
    // Replaces a callback still waiting and does not ask for a frame; it runs after whatever paint
    // comes next.
    if (m_view) m_view->m_nextFrameCallback = std::move(callback);
}

void ViewController::forceRedraw() {
    // Calls made while a frame is pending merge into that one; paintEvent clears the flag.
    if (!m_view || m_view->m_framePending) return;
    m_view->m_framePending = true;
    // update() has no effect on a hidden widget, so that case queues a recorded frame instead.
    if (m_view->isVisible())
        m_view->update();
    else
        QMetaObject::invokeMethod(
            m_view,
            [v = m_view] {
                if (v) v->renderPendingFrame();
            },
            Qt::QueuedConnection);
}

void ViewController::setPlatformBrightness(Brightness brightness) {
    if (m_engine) m_engine->setPlatformBrightness(brightness);
}

int monitorDpi(QScreen* screen) {
    if (g_dpiPin > 0) return g_dpiPin;
    if (!screen) return 96;
    // 96 logical DPI at a ratio of 1.5 gives 144.
    return qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio());
}

void setMonitorDpiForTesting(int dpi) {
    g_dpiPin = dpi;
}

void resyncOutputStreams() {
    std::ios_base::sync_with_stdio(true);
    // A stream with an error bit set ignores all output until it is cleared.
    std::cout.clear();
    std::cerr.clear();
    std::clog.clear();
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

} // namespace engine
