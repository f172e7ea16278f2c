#include <QApplication>
#include <QLibrary>
#include <QTest>

#include "engine/app_host.h"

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
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^❌ Firebase initialization failed: .+"));
        QCOMPARE(entry(&host), 0);
        QTRY_VERIFY(view.findChild<QWidget*>(QStringLiteral("MyApp")));
        QWidget* root = view.findChild<QWidget*>(QStringLiteral("MyApp"));
        QVERIFY(root->findChild<QWidget*>(QStringLiteral("MyHomePage")));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(root->geometry(), view.rect());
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
