#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "engine/app_host.h"
#include "kit/top_notification.h"
#include "my_app.h"
#include "home/my_home_page.h"
#include "services/safe_prefs.h"

class TestAppScreenshot : public QObject {
    Q_OBJECT
private slots:
    void appRootWithBanner_data() {
        QTest::addColumn<int>("brightness");
        QTest::addColumn<QString>("file");
        QTest::newRow("light") << int(engine::Brightness::Light) << "app_root_light.png";
        QTest::newRow("dark") << int(engine::Brightness::Dark) << "app_root_dark.png";
    }
    void appRootWithBanner() {
        QFETCH(int, brightness);
        QFETCH(QString, file);
        QTemporaryDir dir;
        SafePrefs::resetForTesting(dir.filePath("prefs.json"));
        SafePrefs::setDelayFactorForTesting(0);
        MyHomePageState::setStartupEnabledForTesting(false);   // no backend here: no loads, no banners of its own
        TopNotification::setTimeFactorForTesting(0.05);   // slide in quickly; the banner stays well past the grab
        QWidget view;
        engine::AppHost host(&view);
        host.setPlatformBrightness(engine::Brightness(brightness));
        MyApp app(&host);
        app.resize(1000, 640);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        TopNotification::setTimeFactorForTesting(1.0);
        TopNotification::success(&app, QStringLiteral("Your display settings were saved. They apply to every page at once."));
        QPointer<TopNotificationWidget> banner = TopNotification::current();
        QVERIFY(banner);
        QTRY_VERIFY(banner->slideOffset() == 0.0 && banner->opacity() == 1.0);
        const QImage shot = app.grab().toImage();
        QCOMPARE(shot.pixelColor(5, 5), QColor::fromRgba(0xFF43A047));   // the banner reaches the top edge
        // The point lies on the home page, black in the dark theme and white in the light one.
        const QColor surface = brightness == int(engine::Brightness::Dark) ? QColor(Qt::black) : QColor(Qt::white);
        QCOMPARE(shot.pixelColor(500, 500), surface);
        QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
        QVERIFY(shot.save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + file));
        TopNotification::resetForTesting();
    }
};

QTEST_MAIN(TestAppScreenshot)
#include "tst_app_screenshot.moc"
