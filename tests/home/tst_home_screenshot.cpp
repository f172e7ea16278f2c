// The workspace as the user sees it after the intro, signed in against a fake backend and
// signed out on the account page, in the light and the dark theme.

#include <QDir>
#include <QTest>

#include "support/settle.h"
#include "home/desktop_workspace.h"
#include "home_test_support.h"
#include "kit/nuvex_theme.h"

using namespace hometest;
using Reply = FakeHttpServer::Reply;

class TestHomeScreenshot : public QObject {
    Q_OBJECT

private slots:
    void workspace_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("file");
        QTest::newRow("light, signed in") << false << true << "home_workspace_light.png";
        QTest::newRow("dark, signed in") << true << true << "home_workspace_dark.png";
        QTest::newRow("light, sign-in form") << false << false << "home_signin_light.png";
        QTest::newRow("dark, sign-in form") << true << false << "home_signin_dark.png";
    }
    void workspace() {
        QFETCH(bool, dark);
        QFETCH(bool, signedIn);
        QFETCH(QString, file);
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        HomeFixture f(true, 0.01);
        QVariantList products;
        for (int i = 1; i <= 12; ++i)
            products << obj({{"id", i}, {"name", QStringLiteral("Product %1").arg(i)}, {"price", i * 2}});
        f.api.server.on("GET", "/api/products", Reply::json(200, obj({{"success", true}, {"products", products}})));
        f.api.server.on("GET", "/api/cart/summary", Reply::json(200, obj({{"success", true}, {"totalItems", 3}})));
        f.api.server.on("GET", "/api/addresses", Reply::json(200, obj({{"addresses", QVariantList{}}})));
        f.api.server.on("GET", "/api/users/favorites", Reply::json(200, obj({{"success", true}, {"favorites", QVariantList{}}})));
        f.api.server.on("GET", "/api/users/following", Reply::json(200, obj({{"users", QVariantList{}}})));
        if (signedIn)
            f.signIn();
        f.show();
        QTRY_VERIFY(!f.state->showIntro);
        if (signedIn) {
            QTRY_COMPARE(f.state->catalogue.size(), 12);
            QTRY_COMPARE(f.state->cart.count(), 3);
        } else {
            f.state->selectSidebarEntry(1);
        }
        testfx::settle();
        const QImage shot = f.window->grab().toImage();
        // Sidebar, workspace and panel in the page colour of the theme.
        const QColor page = dark ? QColor(Qt::black) : QColor(Qt::white);
        QCOMPARE(shot.pixelColor(5, 700), page);
        QCOMPARE(shot.pixelColor(1275, 700), page);
        // No sheet is open: the panel is folded away and the workspace has the window.
        QVERIFY(!f.page->panelHost()->isVisible());
        QCOMPARE(f.page->workspace()->geometry(), QRect(0, 0, 1280, 720));
        QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
        QVERIFY(shot.save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + file));
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }
};

QTEST_MAIN(TestHomeScreenshot)
#include "tst_home_screenshot.moc"
