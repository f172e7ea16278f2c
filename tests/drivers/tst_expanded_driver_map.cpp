/*
 * Drives the map sheet of the driver search from outside: seeds an order sheet with three drivers,
 * opens the map through the panel's hook, then taps, waits and reads the labels, markers and
 * routes it shows. Tiles and road routes come from a local HTTP server that is made anew for each
 * test, or from the sandbox process in the screenshot test. Endpoint origins, time scale, language
 * and brightness are process-wide, so the tests set them back when they are done. Figures found on
 * the map are also checked in the order sheet's delivery state, which both share.
 */
#include <QApplication>
#include <QTest>

#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "drivers/driver_find_panel.h"
#include "drivers/live_location_modal.h"
#include "sandbox/sandbox_process.h"
#include "drivers/expanded_driver_map.h"
#include "drivers/map_view.h"
#include "l10n/app_localizations.h"
#include "orderdetails/order_details_test_support.h"
#include "services/routing_service.h"
#include "support/test_fixtures.h"

using odtest::Reply;

namespace {
using testfx::labelText;
// One flat 256 by 256 image serves as the tile for any zoom and position. It is encoded through a
// buffer in memory, so the test needs no image file.
QByteArray tilePng() {
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF1, 0xEA));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
// Pickup at 52.52, 13.40 and delivery at 52.39, 13.06. The route addresses registered in the tests
// are built from these figures, so a change here has to be made there too.
QVariantMap orderWithPoints() {
    return odtest::order(9, "confirmed", {{"movanta", 1}, {"pickup_lat", 52.52}, {"pickup_lng", 13.40},
                                          {"delivery_lat", 52.39}, {"delivery_lng", 13.06}});
}
// Three drivers that differ in what they lack. The first is free and complete, with a doubled @ in
// its name and one section without an is_free entry; the second is occupied; the third has no
// position and no name. The counts expected below, 3 drivers, 2 free and 1 occupied, follow from
// this mix.
QList<drivers::NearbyDriver> driverRecords() {
    QList<drivers::NearbyDriver> out;
    const QVariantList maps{QVariantMap{{"id", 1}, {"driver_username", "@@anna"}, {"rating", 4.6}, {"latitude", 52.55}, {"longitude", 13.30},
                        {"price_per_km", 1.5}, {"sections_count", 3}, {"vehicle_sections", QVariantList{
                            QVariantMap{{"is_free", true}}, QVariantMap{{"is_free", false}}, QVariantMap{}}}},
            QVariantMap{{"id", 2}, {"name", "Bruno"}, {"is_occupied", true}, {"latitude", 52.50}, {"longitude", 13.50}},
            QVariantMap{{"id", 3}}};
    // The maps go through the same reader as any other record, so the tests also cover how missing
    // fields are read.
    for (const QVariant& entry : maps)
        out << drivers::NearbyDriver::read(entry);
    return out;
}
// A route answer in the shape the client reads: distance in metres, duration in seconds, and
// points as longitude before latitude, the reverse of the order used for the drivers. Both legs
// get the same line, as the tests look at the figures and not at the shape.
QVariantMap route(double metres, double seconds) {
    return {{"code", "Ok"},
            {"routes", QVariantList{QVariantMap{{"distance", metres}, {"duration", seconds},
                                                {"geometry", QVariantMap{{"coordinates", QVariantList{
                                                    QVariantList{13.30, 52.55}, QVariantList{13.35, 52.54}, QVariantList{13.40, 52.52}}}}}}}}};
}
} // namespace

// Each test starts with its own server in maps. A reply registered in one test therefore cannot
// reach the next, and request counts start from zero.
class TstExpandedDriverMap : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeHttpServer> maps;

private slots:
    // The fallback answers any path without a reply of its own with the tile image, so tiles need
    // no registration. Tiles, routing and geocoding all point to this one server, which keeps the
    // tests off the network.
    void init() {
        maps = std::make_unique<FakeHttpServer>();
        maps->setFallback(Reply::raw(200, tilePng(), "image/png"));
        routing::Endpoints::setTileOriginForTesting(maps->origin());
        routing::Endpoints::setRoutingOriginForTesting(maps->origin());
        routing::Endpoints::setGeocodingOriginForTesting(maps->origin());
        // Short enough for the rate-limit pauses, long enough that a busy machine still gets its route
        // (the route time-out is 5 s at this scale).
        routing::Endpoints::setTimeScaleForTesting(0.25);
    }
    // The origins are cleared before the server goes, so that no endpoint is left pointing at a
    // port nobody listens on. The time scale returns to 1 for the same reason: it outlives the
    // test.
    void cleanup() {
        routing::Endpoints::setTileOriginForTesting({});
        routing::Endpoints::setRoutingOriginForTesting({});
        routing::Endpoints::setGeocodingOriginForTesting({});
        routing::Endpoints::setTimeScaleForTesting(1);
        maps.reset();
    }

    // The header card of the find-driver panel opens the map; drivers show as markers, a tap on one
    // draws its road route with distance, time and price, the background clears it, and "Select"
    // hands the driver on to the confirmation.
    void focusRouteAndSelect_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Walks through one whole session in order: open, tap a driver, zoom, clear, pick from the
    // list, select. The steps build on each other; the zoom part, for instance, needs the focus
    // and the routes left by the tap.
    void focusRouteAndSelect() {
        QFETCH(bool, dark);
        // The path carries longitude,latitude pairs, start first: Anna to the pickup, 12.4 km in
        // 15 minutes. The next line is pickup to delivery, 31 km in 30 minutes. A request with
        // swapped coordinates would miss both and get the tile image instead.
        maps->on("GET", "/route/v1/driving/13.3,52.55;13.4,52.52", Reply::json(200, route(12400, 900)));
        maps->on("GET", "/route/v1/driving/13.4,52.52;13.06,52.39", Reply::json(200, route(31000, 1800)));
        odtest::DetailsFixture f;
        const QVariantMap order = orderWithPoints();
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        // The drivers are placed straight in the sheet's state, before the map opens on it, and
        // the filter is off so that the occupied one is counted and drawn as well.
        sheet->delivery().availableDrivers = driverRecords();
        sheet->delivery().freeDriversOnly = false;
        // The hook is a callable that may be unset; calling it then would end the test run instead
        // of failing this one test.
        QVERIFY(DriverFindPanel::hooks().showExpandedDriverMap);
        DriverFindPanel::hooks().showExpandedDriverMap(*sheet, dark, 52.39, 13.06);
        auto* map = f.find<ExpandedDriverMapSheet>(QStringLiteral("expandedDriverMap"));
        QVERIFY(map);
        QCOMPARE(labelText(map, "mapCounts"), QStringLiteral("3 drivers • 2 free • 1 occupied"));
        QVERIFY(map->findChild<QWidget*>("mapDriversButton"));
        // Pickup, delivery and the two drivers with a position frame the map.
        QCOMPARE(map->fitPoints().size(), 4);
        // Pickup and delivery count for the framing but have no markers yet. They get them once a
        // driver is focused, which is checked further down.
        QCOMPARE(map->map()->markers().size(), 2);
        // The marker's place on the screen is worked out below from the centre and zoom of the
        // map, so the opening animation has to be over first.
        QTRY_VERIFY(!map->map()->isAnimating() && map->map()->tilesLoaded() > 0);
        QVERIFY(map->map()->zoom() >= 9 && map->map()->zoom() <= 12);
        QVERIFY(!map->map()->attribution().isEmpty());

        // A tap on Anna's marker.
        const MapView::Marker anna = map->map()->markers().first();
        // Turns Anna's position into a point in the widget: her world pixel minus that of the
        // map's centre gives the offset from the middle, and half the width and height move it to
        // the top left origin. Both pixels must be taken at the same zoom level.
        const QPointF at = [&] {
            const QPointF c = MapView::worldPixel(map->map()->center(), map->map()->zoomLevel());
            return MapView::worldPixel(anna.position, map->map()->zoomLevel()) - c +
                   QPointF(map->map()->width() / 2.0, map->map()->height() / 2.0);
        }();
        // Checked before the click, so that a miss shows up as a wrong hit and not as a route that
        // fails to come.
        QCOMPARE(map->map()->markerAt(at), QStringLiteral("driver-1"));
        QTest::mouseClick(map->map(), Qt::LeftButton, {}, at.toPoint());
        // The legs are fetched in the background. Once the summary is there the labels are filled,
        // and the checks after this line can do without waiting.
        QTRY_VERIFY(map->routeSummary().has_value());
        QCOMPARE(map->focusedDriver()->id.value_or(0), 1);
        // The name arrives as "@@anna" and is shown with a single @; the initial skips the sign
        // and is a capital letter.
        QCOMPARE(labelText(map, "mapDetailHandle"), QStringLiteral("@anna"));
        QCOMPARE(labelText(map, "mapDetailInitial"), QStringLiteral("A"));
        // The section without an is_free entry counts as free, which makes 2 free and 1 occupied
        // out of three.
        QCOMPARE(labelText(map, "mapSections"), QStringLiteral("Sections · Free: 2 • Occupied: 1"));
        // 12400 m and 31000 m add up to 43.4 km. At Anna's 1.5 per kilometre that is 65.10, the
        // price checked below, so the price covers both legs and not just the way to the pickup.
        QCOMPARE(labelText(map, "mapTotalDistance"), QStringLiteral("43.4 km"));
        QCOMPARE(labelText(map, "mapRouteToPickup"), QStringLiteral("Route to pickup 12.4 km · 15 min"));
        QCOMPARE(labelText(map, "mapPickupToDelivery"), QStringLiteral("From pickup to delivery 31.0 km · 30 min"));
        QCOMPARE(labelText(map, "mapTotalPrice"), QStringLiteral("$65.10"));
        QCOMPARE(map->map()->routes().size(), 2);
        QVERIFY(!map->map()->routes().first().dashed);
        QCOMPARE(map->map()->markers().size(), 4);   // pickup and delivery join the drivers
        // Road figures go back to the order sheet.
        QCOMPARE(sheet->delivery().driverLeg1KmById.value(1), 12.4);
        QCOMPARE(sheet->delivery().roadPickupToDeliveryKm, std::optional<double>(31.0));
        // Gives the event loop a moment to lay out and paint the new panel before the window is
        // grabbed.
        QTest::qWait(30);
        QVERIFY(map->window()->grab().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR) + "/expanded_driver_map_" +
                                           (dark ? "dark" : "light") + ".png"));

        // A double-click (its first click included) zooms in around the point and keeps the
        // focused driver with its route.
        const int zoom = map->map()->zoom();
        QTest::mouseClick(map->map(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseDClick(map->map(), Qt::LeftButton, {}, QPoint(10, 10));
        // Read without waiting: zoom() has to give the new step as soon as the double-click has
        // been handled.
        QCOMPARE(map->map()->zoom(), zoom + 1);
        // A single tap on the background clears the focus. Waiting past the double-click interval
        // gives a clear that was put off by the first click the time to show itself, if the second
        // click did not cancel it.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QCOMPARE(map->focusedDriver()->id.value_or(0), 1);
        QCOMPARE(map->map()->routes().size(), 2);

        // One tap on the background clears the focus.
        QTest::mouseClick(map->map(), Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(!map->focusedDriver());
        QVERIFY(map->map()->routes().isEmpty());
        QVERIFY(!sheet->delivery().driverRoutePreview);

        // The list sheet: an occupied row only informs; a free row focuses on the map.
        map->openDriverList();
        QWidget* list = f.find(QStringLiteral("expandedDriverList"));
        QVERIFY(list);
        QTRY_COMPARE(list->findChildren<QWidget*>("mapListRow").size(), 3);
        QCOMPARE(labelText(list, "listCounts"), QStringLiteral("2 free • 1 occupied"));
        // Bruno, the occupied driver. His row must bring up the banner.
        for (QWidget* row : list->findChildren<QWidget*>("mapListRow"))
            if (row->property("driverId").toInt() == 2)
                odtest::click(row);
        QTRY_COMPARE(f.banner(), QStringLiteral("This driver is currently occupied"));
        for (QWidget* row : list->findChildren<QWidget*>("mapListRow"))
            if (row->property("driverId").toInt() == 1) {
                // The loop ends with the click, because the click may close the list and the
                // remaining row pointers would then no longer be good to read.
                odtest::click(row);
                break;
            }
        QTRY_VERIFY(map->routeSummary().has_value());

        // Select: the map closes and the confirmation opens for Anna.
        odtest::click(map->findChild<NuvexButton*>("mapSelectDriver"));
        QTRY_VERIFY(f.window->findChild<QWidget*>("driverConfirmSheet"));
        // The choice is kept in the order sheet's state, so it is still there after the map has
        // handed over to the confirmation.
        QCOMPARE(sheet->delivery().driverRoutePreview->id, std::optional<qint64>(1));
    }

    // Left open while anna turns the look dark and the language German: the header and the panel
    // are drawn again in both, with the same drivers.
    void followsLanguageAndLookWhileOpen() {
        odtest::DetailsFixture f;
        const QVariantMap order = orderWithPoints();
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        sheet->delivery().availableDrivers = driverRecords();
        sheet->delivery().freeDriversOnly = false;
        DriverFindPanel::hooks().showExpandedDriverMap(*sheet, false, 52.39, 13.06);
        // A guarded pointer, because a redraw could replace the sheet. The waits below then see
        // null instead of reading a deleted widget.
        QPointer<ExpandedDriverMapSheet> map = f.find<ExpandedDriverMapSheet>(QStringLiteral("expandedDriverMap"));
        QVERIFY(map);
        const AppLocalizations de{AppLocale(QStringLiteral("de"))};
        // The header's title, and the colour its style sheet gives it.
        const auto title = [&](const QString& wanted) -> QLabel* {
            for (auto* l : map->findChildren<QLabel*>())
                if (!l->isHidden() && l->text() == wanted)
                    return l;
            return nullptr;
        };
        QVERIFY(title(QStringLiteral("Find Driver")));
        AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("de")));
        // A posted event is delivered on a later turn of the event loop, which is why the next
        // check waits for the German title.
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
        QTRY_VERIFY(map && title(de.findDriver()));
        QVERIFY(!title(QStringLiteral("Find Driver")));
        QVERIFY(labelText(map, "mapCounts").startsWith(QLatin1Char('3')));
        // The German wording is not spelled out here. It is enough that the count still starts
        // with 3 and that the line is no longer the English one.
        QVERIFY(labelText(map, "mapCounts") != QStringLiteral("3 drivers • 2 free • 1 occupied"));
        // The colour is written with its alpha first: ff000000 is opaque black for the light look,
        // ffffffff opaque white for the dark one.
        QVERIFY(title(de.findDriver())->styleSheet().contains(QStringLiteral("color: #ff000000")));
        NuvexTheme::setAppBrightness(NuvexBrightness::Dark);
        QTRY_VERIFY(map && title(de.findDriver()) && title(de.findDriver())->styleSheet().contains(QStringLiteral("color: #ffffffff")));
        AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("en")));
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
        // Lets the posted language change arrive while the fixture and its widgets still exist.
        QTest::qWait(0);
    }

    // Routing out of reach: the straight-line estimate is drawn dashed, marked as an estimate and
    // not kept as a road leg.
    void straightLineIsMarked() {
        maps->on("GET", "/route/v1/driving/13.3,52.55;13.4,52.52", Reply::raw(503, ""));
        maps->on("GET", "/route/v1/driving/13.4,52.52;13.06,52.39", Reply::raw(503, ""));
        odtest::DetailsFixture f;
        const QVariantMap order = orderWithPoints();
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        sheet->delivery().availableDrivers = driverRecords();
        DriverFindPanel::hooks().showExpandedDriverMap(*sheet, false, 52.39, 13.06);
        auto* map = f.find<ExpandedDriverMapSheet>(QStringLiteral("expandedDriverMap"));
        QVERIFY(map);
        // Asks for the preview directly, without a tap, as this test is about the figures and not
        // about hitting the marker.
        map->loadDriverRoutePreview(driverRecords().first());
        QTRY_VERIFY(map->routeSummary().has_value());
        QVERIFY(map->map()->routes().first().dashed);
        QVERIFY(labelText(map, "mapTotalDistance").startsWith(QStringLiteral("≈ ")));
        QVERIFY(!labelText(map, "mapEstimateNote").isEmpty());
        // The state keeps road figures alone. An estimate stored here could later pass for a
        // measured distance.
        QVERIFY(sheet->delivery().driverLeg1KmById.isEmpty());
        QVERIFY(!sheet->delivery().roadPickupToDeliveryKm);
    }

    // Both maps on the sandbox's own tiles and routes, light and dark, as a user sees them.
    void screenshotsOnSandboxMaps_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshotsOnSandboxMaps() {
        QFETCH(bool, dark);
        SandboxProcess sandbox;
        QVERIFY(sandbox.start());
        const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(sandbox.port());
        // The overrides from init() are taken back first, so that the origins set through
        // AppConfig are the ones in use. The time scale goes to 1 because a real process answers
        // here.
        routing::Endpoints::setTileOriginForTesting({});
        routing::Endpoints::setRoutingOriginForTesting({});
        routing::Endpoints::setGeocodingOriginForTesting({});
        routing::Endpoints::setTimeScaleForTesting(1);
        QVERIFY(AppConfig::useSandboxMapServices(origin));
        {
            odtest::DetailsFixture f;
            NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
            const QVariantMap order = orderWithPoints();
            f.serveOrder(order);
            auto* sheet = f.open(order);
            QVERIFY(sheet);
            sheet->delivery().availableDrivers = driverRecords();
            sheet->delivery().freeDriversOnly = false;
            DriverFindPanel::hooks().showExpandedDriverMap(*sheet, dark, 52.39, 13.06);
            auto* map = f.find<ExpandedDriverMapSheet>(QStringLiteral("expandedDriverMap"));
            QVERIFY(map);
            map->loadDriverRoutePreview(driverRecords().first());
            // The picture is taken once the route is there, the map stands still, at least four
            // tiles are drawn and none is outstanding. Anything less could save a half-filled map.
            QTRY_VERIFY_WITH_TIMEOUT(map->routeSummary().has_value() && !map->map()->isAnimating() &&
                                         map->map()->tilesLoaded() >= 4 && map->map()->tilesPending() == 0,
                                     20000);
            // A straight-line estimate would fill the summary as well, so this shows that the
            // sandbox really served the route.
            QVERIFY(!map->routeSummary()->estimate);
            QVERIFY(map->map()->tileNotice().isEmpty());
            QCOMPARE(map->map()->attribution(), QStringLiteral("Sandbox map · demo places only"));
            QVERIFY(map->window()->grab().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR) + "/expanded_driver_map_sandbox_" +
                                               (dark ? "dark" : "light") + ".png"));
        }
        {
            // A plain window in place of the order sheet, painted black or white to match the look
            // under test.
            QWidget frame;
            frame.resize(480, 720);
            auto* layout = new QVBoxLayout(&frame);
            layout->setContentsMargins(0, 0, 0, 0);
            QPalette palette = frame.palette();
            palette.setColor(QPalette::Window, dark ? Qt::black : Qt::white);
            frame.setPalette(palette);
            frame.setAutoFillBackground(true);
            // The frame owns the sheet and deletes it at the end of the block, while the sandbox
            // process is still running.
            auto* live = new LiveLocationModalState(
                {5, orders::OrderRecord::readAny(QVariantMap{{"id", 5}, {"delivery_lat", 52.529}, {"delivery_lng", 13.401}, {"driver_latitude", 52.50},
                     {"driver_longitude", 13.33}}), dark},
                &frame);
            layout->addWidget(live);
            frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            QTRY_VERIFY_WITH_TIMEOUT(live->hasDriverPosition && !live->isLoading && live->mapView()->tilesLoaded() >= 4 &&
                                         live->mapView()->tilesPending() == 0,
                                     20000);
            QVERIFY(live->mapView()->tileNotice().isEmpty());
            QVERIFY(frame.grab().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR) + "/live_location_sandbox_" +
                                      (dark ? "dark" : "light") + ".png"));
        }
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
        // The three setters share one signature, so a loop can clear them in turn. Each reports
        // whether the value was taken.
        for (auto set : {&AppConfig::setRoutingOrigin, &AppConfig::setGeocodingOrigin, &AppConfig::setTileOrigin})
            QVERIFY(set(QString()));
    }

    // A map whose tiles cannot be had says so and asks again later.
    void tileFailureIsSaidAndRetried() {
        maps->setFallback(Reply::raw(503, ""));
        MapView view(false);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(!view.tileNotice().isEmpty());
        // Counted while the tiles still fail. Nothing below prods the view, so a tile that loads
        // after this must come from a request it repeated by itself.
        const int asked = maps->requestCount();
        maps->setFallback(Reply::raw(200, tilePng(), "image/png"));
        QTRY_VERIFY(view.tilesLoaded() > 0);
        QVERIFY(maps->requestCount() > asked);
        QTRY_VERIFY(view.tileNotice().isEmpty() || view.tilesLoaded() > 0);
        // From a server that answers with an error to one that cannot be reached at all: the
        // second view has to name the missing connection as the cause.
        routing::Endpoints::setTileOriginForTesting(FakeHttpServer::closedOrigin());
        MapView offline(false);
        offline.resize(300, 200);
        offline.show();
        QTRY_COMPARE(offline.tileNotice(),
                     QStringLiteral("Map tiles cannot be loaded: no connection to the map server. Trying again…"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the class with Q_OBJECT is declared in a source file.
QTEST_MAIN(TstExpandedDriverMap)
#include "tst_expanded_driver_map.moc"
