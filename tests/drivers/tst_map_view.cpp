/*
 * Drives the map widget through its public calls and through Qt events, then checks what it
 * reports: zoom, centre, tile counts, notice text and the requests it sends. Tests that need tiles
 * start a local HTTP server, point the tile origin at it before building the map, show the widget
 * and poll until the counts settle. The origin and the time scale are static settings shared by
 * the whole process, so those tests set them back at their end.
 */
#include <QTest>

#include <QApplication>
#include <QWheelEvent>

#include <QBuffer>
#include <QPainter>

#include "drivers/map_view.h"
#include "services/routing_service.h"
#include "support/fake_http_server.h"

using Reply = FakeHttpServer::Reply;

namespace {
// Builds one 256 by 256 tile in memory and returns it as PNG bytes. The slanted lines and the
// border make tile edges visible in the saved screenshots.
QByteArray tilePng(bool dark) {
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(dark ? QColor(0x2A, 0x2D, 0x33) : QColor(0xF4, 0xF1, 0xEA));
    QPainter p(&image);
    p.setPen(QPen(dark ? QColor(0x44, 0x48, 0x50) : QColor(0xD8, 0xD2, 0xC4), 3));
    p.drawLine(0, 128, 256, 100);
    p.drawLine(90, 0, 120, 256);
    p.setPen(dark ? QColor(0x55, 0x5A, 0x63) : QColor(0xBB, 0xB5, 0xA8));
    // A one-pixel pen reaches one pixel past the given size, so 255 covers pixels 0 to 255 and the
    // border stays inside the tile.
    p.drawRect(0, 0, 255, 255);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

class TstMapView : public QObject {
    Q_OBJECT
private slots:
    // At zoom 7 the world is 128 tiles wide, so Berlin lies at (13.404954 + 180) / 360 × 128 =
    // 68.77, which int() cuts to column 68.
    void mercatorRoundTrip() {
        const geodesy::LatLng berlin{52.520008, 13.404954};
        const auto back = MapView::fromWorldPixel(MapView::worldPixel(berlin, 10), 10);
        QVERIFY(std::abs(back.lat - berlin.lat) < 1e-9);
        QVERIFY(std::abs(back.lng - berlin.lng) < 1e-9);
        // Zoom 7, tile column 68 holds Berlin (13.4° E).
        QCOMPARE(int(MapView::worldPixel(berlin, 7).x() / 256), 68);
    }

    // A zoom outside the limits is clamped to the nearer one, not ignored: 25 becomes 18 and 1
    // becomes 3.
    void zoomLimits() {
        MapView map(false);
        map.setZoomLimits(3, 18);
        map.setZoom(25);
        QCOMPARE(map.zoom(), 18);
        map.setZoom(1);
        QCOMPARE(map.zoom(), 3);
    }

    // Inside a scrolling sheet the wheel scrolls the sheet; Ctrl+wheel and the buttons zoom; the
    // fit button frames the last fitted points again after the user moved away.
    void wheelButtonsAndFit() {
        MapView map(false);
        map.resize(400, 300);
        map.setZoomLimits(3, 18);
        map.fitPoints({{52.52, 13.40}, {52.40, 13.06}});
        const int framed = map.zoom();
        const geodesy::LatLng centre = map.center();
        // Sends one wheel notch (an angle delta of 120) to the middle of the map. The result tells
        // whether the map took the event; Qt hands an ignored wheel event on to the parent widget.
        const auto wheel = [&map](Qt::KeyboardModifiers mods) {
            QWheelEvent e(QPointF(200, 150), map.mapToGlobal(QPointF(200, 150)), QPoint(), QPoint(0, 120), Qt::NoButton, mods,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(&map, &e);
            return e.isAccepted();
        };
        QVERIFY(wheel(Qt::NoModifier));
        QCOMPARE(map.zoom(), framed + 1);
        map.setZoom(framed);
        map.setWheelZoomNeedsCtrl(true);
        QVERIFY(!wheel(Qt::NoModifier));   // left to the sheet
        QCOMPARE(map.zoom(), framed);
        QVERIFY(wheel(Qt::ControlModifier));
        QCOMPARE(map.zoom(), framed + 1);
        QVERIFY(map.userMoved());
        // The buttons are found by object name, so renaming one in the widget breaks this lookup.
        for (const QString& name : {QStringLiteral("mapZoomIn"), QStringLiteral("mapZoomOut"), QStringLiteral("mapFit")}) {
            auto* button = map.findChild<QWidget*>(name);
            QVERIFY2(button, qPrintable(name));
            QVERIFY(!button->accessibleName().isEmpty());
        }
        // Ctrl+wheel left the map at framed + 1, so one step in gives framed + 2 and two steps out
        // end at framed.
        map.zoomIn();
        QCOMPARE(map.zoom(), framed + 2);
        map.zoomOut();
        map.zoomOut();
        QCOMPARE(map.zoom(), framed);
        map.setCenter({48.0, 11.0});
        map.fitAgain();   // not shown: no glide, straight there
        QCOMPARE(map.zoom(), framed);
        QVERIFY(std::abs(map.center().lat - centre.lat) < 1e-9 && std::abs(map.center().lng - centre.lng) < 1e-9);
        QVERIFY(!map.userMoved());
    }

    void tilesRouteAndMarkers_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void tilesRouteAndMarkers() {
        QFETCH(bool, dark);
        FakeHttpServer server;
        // The fallback answers whatever path is asked, so the test need not know which tiles the
        // view covers.
        server.setFallback(Reply::raw(200, tilePng(dark), "image/png"));
        routing::Endpoints::setTileOriginForTesting(server.origin());
        MapView map(dark);
        map.resize(420, 320);
        const geodesy::LatLng pickup{52.520008, 13.404954};
        const geodesy::LatLng delivery{52.40, 13.06};
        map.setRoute({pickup, {52.47, 13.25}, delivery}, QColor(0x1E, 0x88, 0xE5));
        map.setMarkers({{pickup, QColor(0x43, 0xA0, 0x47), "P"}, {delivery, QColor(0xE5, 0x39, 0x35), "D"},
                        {{52.55, 13.30}, QColor(0x21, 0x21, 0x21), "A"}});
        map.fitPoints({pickup, delivery, {52.55, 13.30}});
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        // Nothing is pending before the first request either, so the loaded count has to be
        // checked as well.
        QTRY_VERIFY(map.tilesLoaded() > 0 && map.tilesPending() == 0);
        QVERIFY(server.requestCount() >= 2);
        const auto req = server.lastRequest();
        QVERIFY(req.path.startsWith(dark ? "/dark_all/" : "/rastertiles/voyager/"));
        QCOMPARE(req.header("User-Agent"), QByteArray(routing::kTileUserAgent));
        // The points span 0.345° of longitude: about 251 pixels at zoom 10 but 502 at zoom 11, too
        // wide for the 420-pixel map. The range leaves some room for the margin the fit keeps.
        QVERIFY(map.zoom() >= 9 && map.zoom() <= 12);
        QTest::qWait(20);
        const QString path = QStringLiteral(GRANIVO_SCREENSHOT_DIR) + "/driver_map_" + (dark ? "dark" : "light") + ".png";
        QVERIFY(map.grab().save(path));
        // An empty origin removes the override, which would otherwise outlive this test's server.
        routing::Endpoints::setTileOriginForTesting({});
    }

    // Tiles that fail once others have come (the map server answers 500 after a pan) are said on
    // the map while their squares show, and asked again until they come; then the notice goes.
    void missingTilesAfterSomeLoadedAreSaidAndRetried() {
        // Shortens the waits to a hundredth, so that the retries fall within the time QTRY allows.
        routing::Endpoints::setTimeScaleForTesting(0.01);
        FakeHttpServer server;
        server.setFallback(Reply::raw(200, tilePng(false), "image/png"));
        routing::Endpoints::setTileOriginForTesting(server.origin());
        MapView map(false);
        map.resize(300, 200);
        map.setZoom(10);
        map.setCenter({52.52, 13.40});
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        QTRY_VERIFY(map.tilesLoaded() > 0 && map.tilesPending() == 0);
        QCOMPARE(map.tileNotice(), QString());
        const int loaded = map.tilesLoaded();

        server.setFallback(Reply::raw(500, "{}", "application/json"));
        map.setCenter({48.14, 11.58});   // another city: squares not loaded yet
        QTRY_COMPARE(map.tileNotice(), QStringLiteral("Parts of the map cannot be loaded right now. Trying again…"));
        // Read once the notice stands, so the failure that raised it is already counted.
        const int asked = server.requestCount();
        QTRY_VERIFY(server.requestCount() > asked);   // asked again

        server.setFallback(Reply::raw(200, tilePng(false), "image/png"));
        // Nothing is called on the map after the server recovers; the new tiles have to come from
        // its own retry.
        QTRY_VERIFY(map.tilesLoaded() > loaded);
        QTRY_COMPARE(map.tileNotice(), QString());
        routing::Endpoints::setTileOriginForTesting({});
        routing::Endpoints::setTimeScaleForTesting(1.0);
    }

    void failedTileLeavesBackground() {
        FakeHttpServer server;
        server.setFallback(Reply::raw(404, ""));
        routing::Endpoints::setTileOriginForTesting(server.origin());
        MapView map(false);
        map.resize(300, 200);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        QTRY_VERIFY(server.requestCount() > 0 && map.tilesPending() == 0);
        QCOMPARE(map.tilesLoaded(), 0);
        const int asked = server.requestCount();
        // update() merely schedules a repaint; the wait below runs the event loop so that it takes
        // place before the count is compared.
        map.update();
        QTest::qWait(20);
        QCOMPARE(server.requestCount(), asked);   // a failed tile is not asked again on every paint
        routing::Endpoints::setTileOriginForTesting({});
    }
};

// Widgets need a QApplication, which this macro creates when QtWidgets is in use.
QTEST_MAIN(TstMapView)
#include "tst_map_view.moc"
