#include <QtTest>

#include "engine/engine.h"

namespace {

engine::EngineProject project(const QString& library, std::vector<std::string> args = {}) {
    engine::EngineProject p = engine::EngineProject::fromDataFolder(QStringLiteral("data"));
    p.aotLibraryPath = library;
    p.dartEntrypointArguments = std::move(args);
    return p;
}

} // namespace

class TstEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { QTest::qWait(5); } // let the application's pending start-up calls finish

    void launchDescriptionNamesTheDataFolder() {
        const auto p = engine::EngineProject::fromDataFolder(QStringLiteral("data"));
        QCOMPARE(p.aotLibraryPath, QStringLiteral("data/app.so"));
        QCOMPARE(p.icuDataPath, QStringLiteral("data/icudtl.dat"));
        QVERIFY(p.dartEntrypoint.empty());
        QVERIFY(p.dartEntrypointArguments.empty());
        // Relative paths hang off the program's folder, not the working directory.
        QCOMPARE(engine::resolveAgainstProgramFolder(p.aotLibraryPath),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/data/app.so"));
        QCOMPARE(engine::resolveAgainstProgramFolder("/abs/app.so"), QStringLiteral("/abs/app.so"));
    }

    void engineNeedsLibraryAndEntry_data() {
        QTest::addColumn<QString>("library");
        QTest::newRow("missing") << QStringLiteral("data/app.so"); // tests-bin has no data/
        QTest::newRow("no entry") << QStringLiteral(GRANIVO_FAKE_APP_NO_ENTRY);
    }
    void engineNeedsLibraryAndEntry() {
        QFETCH(QString, library);
        QVERIFY(engine::Engine::create(project(library)) == nullptr);
        QVERIFY(engine::ViewController::create(100, 100, nullptr) == nullptr);
    }

    void viewRunsTheAppWithUtf8Arguments() {
        auto controller = engine::ViewController::create(
            1280, 720, engine::Engine::create(project(GRANIVO_FAKE_APP, {"a", "", "\xc3\xbc"})));
        QVERIFY(controller);
        engine::AppHost* host = controller->engine()->host();
        QCOMPARE(host, engine::AppHost::instance());
        QCOMPARE(host->view(), controller->view());
        QCOMPARE(host->arguments(), (QStringList{"a", "", QStringLiteral("\u00fc")}));
        QCOMPARE(controller->view()->size(), QSize(1280, 720));
        QVERIFY(controller->view()->findChild<QWidget*>("fake_app_label"));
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
        controller->forceRedraw();
        QTRY_VERIFY(controller->view()->framesPainted() >= 2);
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
    }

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
        controller->engine()->getRegistrarForPlugin("P")->setMethodCallHandler(
            "test/owned", [](const QString&, const QVariant&) -> QCoro::Task<QVariant> { co_return 1; });
        QCOMPARE(QCoro::waitFor(engine::MethodChannel("test/owned").invokeMethod("x")).toInt(), 1);
        QPointer<QWidget> view = controller->view();
        controller.reset();
        QVERIFY(view.isNull());
        QVERIFY(engine::AppHost::instance() == nullptr);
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
        auto controller =
            engine::ViewController::create(64, 64, engine::Engine::create(project(GRANIVO_FAKE_APP)));
        QSignalSpy spy(controller->engine()->host(), &engine::AppHost::platformBrightnessChanged);
        controller->setPlatformBrightness(engine::Brightness::Dark);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(controller->engine()->host()->platformBrightness(), engine::Brightness::Dark);
    }

    void monitorDpi() {
        engine::setMonitorDpiForTesting(144);
        QCOMPARE(engine::monitorDpi(nullptr), 144);
        engine::setMonitorDpiForTesting(0);
        QCOMPARE(engine::monitorDpi(nullptr), 96);
    }
};

QTEST_MAIN(TstEngine)
#include "tst_engine.moc"
