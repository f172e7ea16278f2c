/*
 * Tests the application through its shared library: the entry point is resolved by name, called
 * with a host and judged by its return value, 0 with a view and 1 without. With a view, the root
 * and the home page are then found by object name in the widget tree.
 */
#include <QApplication>
#include <QLibrary>
#include <QLoggingCategory>
#include <QTest>

#include "engine/app_host.h"

Q_LOGGING_CATEGORY(lcTest, "granivo.test")

// Loads the built application library and runs its entry point the way the engine does.
class TestAppMain : public QObject {
    Q_OBJECT
private slots:
    void entryPointStartsTheAppRoot() {
        QLibrary library(QStringLiteral(GRANIVO_OUT_DIR "/data/app.so"));
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        auto entry = reinterpret_cast<GranivoAppMainFn>(library.resolve("granivo_app_main"));
        QVERIFY(entry);

        QWidget view;
        view.resize(800, 500);
        engine::AppHost host(&view, {QStringLiteral("--ignored")});
        // Has to be registered before the entry point runs, and QtTest fails the test if no such
        // warning arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^❌ Firebase initialization failed: .+"));
        QCOMPARE(entry(&host), 0);
        // Keeps the event loop turning while it waits, so the root may appear after the entry
        // point has returned.
        QTRY_VERIFY(view.findChild<QWidget*>(QStringLiteral("MyApp")));
        QWidget* root = view.findChild<QWidget*>(QStringLiteral("MyApp"));
        QVERIFY(root->findChild<QWidget*>(QStringLiteral("MyHomePage")));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(root->geometry(), view.rect());

        // From now on a framework error is logged with where it came from, and nothing else happens.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[granivo\\.test\\] layout broke \\(.*tst_app_main\\.cpp:\\d+"));
        qCWarning(lcTest) << "layout broke";
    }

    void noViewIsAnError() {
        QLibrary library(QStringLiteral(GRANIVO_OUT_DIR "/data/app.so"));
        QVERIFY(library.load());
        auto entry = reinterpret_cast<GranivoAppMainFn>(library.resolve("granivo_app_main"));
        engine::AppHost host(nullptr);
        QCOMPARE(entry(&host), 1);
    }
};

QTEST_MAIN(TestAppMain)
#include "tst_app_main.moc"
