/*
 * Checks when an application library is loaded into a view, how a failed start is reported, and
 * what goes away together with the controller. A test typically builds an Engine from a project,
 * gives it to ViewController::create() and shows the view, which is what sets off the start. Since
 * the start happens later, from the event loop, results are awaited with QTRY macros, and
 * testfx::settle() gives unwanted effects time to appear before their absence is checked. The
 * host, the channel handlers, the DPI override and the environment belong to the whole process, so
 * a test must not leave its changes behind.
 */
#include <QSignalSpy>
#include <QTest>

#include "engine/engine.h"
#include "support/settle.h"

namespace {

// Starts from the usual data folder layout and replaces only the library and the arguments, so the
// ICU path stays as fromDataFolder() set it.
engine::EngineProject project(const QString& library, std::vector<std::string> args = {}) {
    engine::EngineProject p = engine::EngineProject::fromDataFolder(QStringLiteral("data"));
    p.aotLibraryPath = library;
    p.dartEntrypointArguments = std::move(args);
    return p;
}

// A controller whose view is shown and whose application has started.
std::unique_ptr<engine::ViewController> startedController(int width, int height, const engine::EngineProject& p) {
    // create() gives null for a project whose library is missing. That and a start that never
    // comes both end in a null result here, so callers need to check only once.
    auto controller = engine::ViewController::create(width, height, engine::Engine::create(p));
    if (!controller) return nullptr;
    controller->view()->show();
    if (!QTest::qWaitFor([&] { return controller->applicationStarted(); })) return nullptr;
    return controller;
}

} // namespace

class TstEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { testfx::settle(); } // let the application's pending start-up calls finish

    void launchDescriptionNamesTheDataFolder() {
        const auto p = engine::EngineProject::fromDataFolder(QStringLiteral("data"));
        QCOMPARE(p.aotLibraryPath, QStringLiteral("data/app.so"));
        QCOMPARE(p.icuDataPath, QStringLiteral("data/icudtl.dat"));
        QVERIFY(p.dartEntrypoint.empty());
        QVERIFY(p.dartEntrypointArguments.empty());
        // Relative paths hang off the program's folder, not the working directory.
        QCOMPARE(engine::resolveAgainstProgramFolder(p.aotLibraryPath),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/data/app.so"));
        // An absolute path passes through unchanged; only relative ones get the program's folder
        // in front.
        QCOMPARE(engine::resolveAgainstProgramFolder("/abs/app.so"), QStringLiteral("/abs/app.so"));
    }

    void engineNeedsTheLibrary() {
        QVERIFY(engine::Engine::create(project(QStringLiteral("data/app.so"))) == nullptr); // tests-bin has no data/
        // A null engine gives a null controller, so the two create() calls can be nested and
        // checked once at the end.
        QVERIFY(engine::ViewController::create(100, 100, nullptr) == nullptr);
    }

    // A library that is there is loaded only once its view is on screen: what is wrong with it is
    // told then, once.
    void applicationThatCannotStart_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QByteArray>("exitValue");
        QTest::newRow("not a library") << QString() << QByteArray();
        QTest::newRow("no entry point") << QStringLiteral(GRANIVO_FAKE_APP_NO_ENTRY) << QByteArray();
        QTest::newRow("entry point refuses") << QStringLiteral(GRANIVO_FAKE_APP) << QByteArray("3");
    }
    void applicationThatCannotStart() {
        QFETCH(QString, library);
        QFETCH(QByteArray, exitValue);
        // The library is opened only after the view is shown, so the folder has to outlive the
        // controller. Declared first, it is destroyed last.
        QTemporaryDir dir;
        if (library.isEmpty()) {
            library = dir.filePath(QStringLiteral("app.so"));
            QFile text(library);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not an ELF file\n");
        }
        // Has to be set before the view is shown and stay set until the failure has been reported,
        // because the entry point runs only in between.
        if (!exitValue.isEmpty()) qputenv("GRANIVO_FAKE_APP_EXIT", exitValue);
        auto controller = engine::ViewController::create(64, 64, engine::Engine::create(project(library)));
        QVERIFY(controller);
        int failures = 0;
        int framesAtFailure = -1;
        controller->setApplicationFailedCallback([&] {
            ++failures;
            // Notes the frame count at the moment of the report, so the test can tell that at
            // least one frame was on screen before the library was tried.
            framesAtFailure = controller->view()->framesPainted();
        });
        testfx::settle();
        QCOMPARE(failures, 0); // nothing is loaded before the view is on screen
        controller->view()->show();
        QTRY_COMPARE(failures, 1);
        qunsetenv("GRANIVO_FAKE_APP_EXIT");
        QVERIFY(framesAtFailure >= 1);
        QVERIFY(!controller->applicationStarted());
        const int frames = controller->view()->framesPainted();
        // Asks for one more frame. Waiting until it is painted and then settling would expose a
        // second attempt to load the library or a second report.
        controller->view()->update();
        QTRY_VERIFY(controller->view()->framesPainted() > frames);   // a later frame tells nothing again
        testfx::settle();
        QCOMPARE(failures, 1);
    }

    void applicationStartsAfterTheFirstFrameOnScreen() {
        // The arguments cover the cases that are easily lost: an empty one, which must keep its
        // place in the list, and the UTF-8 bytes c3 bc, which must reach the host as the single
        // character U+00FC.
        auto controller = engine::ViewController::create(
            1280, 720, engine::Engine::create(project(GRANIVO_FAKE_APP, {"a", "", "\xc3\xbc"})));
        QVERIFY(controller);
        // The host comes with the application's start, so there is none yet.
        QVERIFY(controller->engine()->host() == nullptr);
        // Hidden frames do not start it.
        controller->forceRedraw();
        // forceRedraw() paints although the view is hidden. A frame alone must therefore not count
        // as a reason to start.
        QTRY_VERIFY(controller->view()->framesPainted() >= 1);
        testfx::settle();
        QVERIFY(!controller->applicationStarted());

        QList<bool> startedAtVisibleFrame;
        // Notes for each visible frame whether the application was already running. Hidden frames
        // are left out, as they say nothing about the order on screen.
        connect(controller->view(), &engine::EngineView::framePainted, this, [&] {
            if (controller->view()->isVisible()) startedAtVisibleFrame.append(controller->applicationStarted());
        });
        controller->view()->show();
        QTRY_VERIFY(controller->applicationStarted());
        QVERIFY(!startedAtVisibleFrame.isEmpty());
        // The first visible frame was painted before the start, so a slow start cannot delay the
        // window's first picture.
        QCOMPARE(startedAtVisibleFrame.first(), false);

        engine::AppHost* host = controller->engine()->host();
        QCOMPARE(host, engine::AppHost::instance());
        QCOMPARE(host->view(), controller->view());
        QCOMPARE(host->arguments(), (QStringList{"a", "", QStringLiteral("\u00fc")}));
        QCOMPARE(controller->view()->size(), QSize(1280, 720));
        QVERIFY(controller->view()->findChild<QWidget*>("fake_app_label"));
    }

    void shownViewThatIsNeverPaintedStartsTheApplicationAnyway() {
        auto controller =
            engine::ViewController::create(64, 64, engine::Engine::create(project(GRANIVO_FAKE_APP)));
        QVERIFY(controller);
        // No paint happens while updates are off, so the start cannot wait for a frame alone;
        // something else has to bring it about within 3 s.
        controller->view()->setUpdatesEnabled(false); // as a window the desktop does not draw
        controller->view()->show();
        QTRY_VERIFY_WITH_TIMEOUT(controller->applicationStarted(), 3000);
        QCOMPARE(controller->view()->framesPainted(), 0);
    }

    void nextFrameCallbackRunsOnceForAHiddenView() {
        auto controller =
            engine::ViewController::create(640, 480, engine::Engine::create(project(GRANIVO_FAKE_APP)));
        QVERIFY(controller);
        int calls = 0;
        controller->setNextFrameCallback([&] { ++calls; });
        controller->forceRedraw();
        QCOMPARE(calls, 0); // after the frame, never inside the call
        QTRY_COMPARE(calls, 1);
        QVERIFY(!controller->view()->isVisible());
        // The callback was used up by the first frame. The second redraw takes the count to at
        // least 2, and processEvents() then delivers a callback that might still be queued.
        controller->forceRedraw();
        QTRY_VERIFY(controller->view()->framesPainted() >= 2);
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
        QVERIFY(!controller->applicationStarted());
    }

    // Delegates are asked in the order of registration until one returns a value; nullopt passes
    // the message on. Message 1 is answered with 7 by the first, so the second is never asked.
    // Message 2 goes through the first to the second, which answers 9. The list of those asked
    // keeps growing over both calls.
    void registrarsAndWindowDelegates() {
        auto controller =
            engine::ViewController::create(64, 64, engine::Engine::create(project(GRANIVO_FAKE_APP)));
        engine::Engine* e = controller->engine();
        engine::PluginRegistrar* first = e->getRegistrarForPlugin("First");
        engine::PluginRegistrar* second = e->getRegistrarForPlugin("Second");
        QCOMPARE(e->registeredPluginNames(), (QStringList{"First", "Second"}));
        QCOMPARE(first->view(), controller->view());
        QStringList asked;
        first->registerTopLevelWindowProcDelegate(
            [&](QWidget*, quint32 m, engine::WParam, engine::LParam) -> std::optional<engine::LResult> {
                asked << "first";
                return m == 1 ? std::optional<engine::LResult>(7) : std::nullopt;
            });
        second->registerTopLevelWindowProcDelegate(
            [&](QWidget*, quint32, engine::WParam, engine::LParam) -> std::optional<engine::LResult> {
                asked << "second";
                return 9;
            });
        QCOMPARE(controller->handleTopLevelWindowProc(nullptr, 1, 0, 0), std::optional<engine::LResult>(7));
        QCOMPARE(asked, QStringList{"first"});
        QCOMPARE(controller->handleTopLevelWindowProc(nullptr, 2, 0, 0), std::optional<engine::LResult>(9));
        QCOMPARE(asked, (QStringList{"first", "first", "second"}));
    }

    void handlersEndWithTheEngine() {
        auto controller =
            engine::ViewController::create(64, 64, engine::Engine::create(project(GRANIVO_FAKE_APP)));
        // A handler set through a registrar belongs to the engine. It answers calls although the
        // view was never shown and no application was started.
        controller->engine()->getRegistrarForPlugin("P")->setMethodCallHandler(
            "test/owned", [](const QString&, const QVariant&) -> QCoro::Task<QVariant> { co_return 1; });
        QCOMPARE(QCoro::waitFor(engine::MethodChannel("test/owned").invokeMethod("x")).toInt(), 1);
        // QPointer turns null when the widget is deleted, which shows that the controller takes
        // its view along.
        QPointer<QWidget> view = controller->view();
        controller.reset();
        QVERIFY(view.isNull());
        QVERIFY(engine::AppHost::instance() == nullptr);
        // Once the engine is gone, its handler must be gone too: the call fails with ChannelError
        // instead of reaching a handler whose owner no longer exists.
        const bool failed = QCoro::waitFor([]() -> QCoro::Task<bool> {
            try {
                co_await engine::MethodChannel("test/owned").invokeMethod("x");
            } catch (const engine::ChannelError&) {
                co_return true;
            }
            co_return false;
        }());
        QVERIFY(failed);
    }

    void brightnessReachesTheHost() {
        // Only a started application has a host, so this test needs the full start before it can
        // watch the signal.
        auto controller = startedController(64, 64, project(GRANIVO_FAKE_APP));
        QVERIFY(controller);
        QSignalSpy spy(controller->engine()->host(), &engine::AppHost::platformBrightnessChanged);
        controller->setPlatformBrightness(engine::Brightness::Dark);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(controller->engine()->host()->platformBrightness(), engine::Brightness::Dark);
    }

    void monitorDpi() {
        engine::setMonitorDpiForTesting(144);
        QCOMPARE(engine::monitorDpi(nullptr), 144);
        // Zero removes the override, after which a null widget gives the default of 96 again. Left
        // in place, the 144 would affect later tests.
        engine::setMonitorDpiForTesting(0);
        QCOMPARE(engine::monitorDpi(nullptr), 96);
    }
};

QTEST_MAIN(TstEngine)
#include "tst_engine.moc"
