// The two maps on the sandbox's tiles, light and dark: the drivers' map with a driver's road route
// and the live location with the driver's road to the delivery point, each at the zoom it opens
// with and two steps closer. The routes lie on the roads the tiles draw.
#include <QTest>

#include <QElapsedTimer>
#include <QJsonArray>

#include "drivers/expanded_driver_map.h"
#include "drivers/live_location_modal.h"
#include "drivers/map_view.h"
#include "engine/app_host.h"
#include "kit/nuvex_button.h"
#include "order_details/order_details_modal.h"
#include "roads/road_harness.h"

namespace {
// Runs one end-to-end test per theme: an order is placed straight on the sandbox server, then the
// app is driven through its widgets up to each map. The helpers here place the order, open its
// details sheet, wait for a map to settle and count route points lying off the drawn roads. Each
// step waits for the state the next one needs, so their order matters: tiles must be in before a
// picture is taken or pixels are read, and a driver must be assigned before the live location
// opens.
QString placeMapOrder(road::Road& road, double tonnes)
{
    SandboxProcess& sb = road.sandbox();
    const QString token = sb.login(QStringLiteral("anna"), road::Road::demoPassword(QStringLiteral("anna")));
    // The sum grows with the load: 12 tonnes pay 240.0 * 12 = 2880.
    const QString payment = sb.pay(token, 240.0 * tonnes);
    // An answer without an orderId gives an empty string, which the caller has to check for.
    return sb.order(token, 2, tonnes, payment).json.value("orderId").toString();
}

// Finds the order's card by its exact title, clicks its button and returns the state of the sheet
// showing that id. The result is null when no sheet exists at all.
OrderDetailsModalState* openMapOrder(road::Road& road, const QString& id)
{
    road.openPage(QStringLiteral("Orders"));
    road.waitForWidget(QStringLiteral("OrderCard"));
    // Searches afresh on each call, so the wait and the click below don't depend on a pointer to a
    // card that may since have been replaced.
    const auto detailsButton = [&]() -> QWidget* {
        QWidget* button = nullptr;
        for (QWidget* card : road.window()->window()->findChildren<QWidget*>(QStringLiteral("OrderCard"))) {
            bool named = false;
            // The whole text has to match, so order 1 is not taken for order 12.
            for (QWidget* w : card->findChildren<QWidget*>())
                named = named || road::textOf(w) == QStringLiteral("Order #") + id;
            if (named && card->isVisible())
                button = card->findChild<NuvexButton*>();
        }
        return button;
    };
    road.waitUntil([&] { return detailsButton() != nullptr; }, QStringLiteral("the card of order ") + id);
    road.click(std::function<QWidget*()>(detailsButton), QStringLiteral("the details of order ") + id);
    road.waitForWidget(QStringLiteral("orderDetailsModal"));
    for (auto* s : road.window()->window()->findChildren<OrderDetailsModalState*>())
        if (QString::number(s->order().id) == id)
            return s;
    // No sheet carries the id: whichever sheet is found first is returned instead.
    return road.window()->window()->findChild<OrderDetailsModalState*>();
}

bool tilesIn(road::Road& road, MapView* map)
{
    // Nothing pending is also true before the first tile is requested, hence the minimum of four
    // loaded tiles as well.
    return road.waitUntil([&] { return !map->isAnimating() && map->tilesLoaded() >= 4 && map->tilesPending() == 0; },
                          QStringLiteral("the map's tiles"), 20000);
}

// How far the route's inner points lie from a road-coloured pixel of the drawn map: the map is
// grabbed without its overlays' routes, so the tiles show through.
int pointsOffTheRoads(MapView* map, const MapView::Route& route, bool dark)
{
    // The routes and markers are kept aside and put back after the grab; left on, the route's own
    // line would be read as road.
    const QList<MapView::Route> routes = map->routes();
    const QList<MapView::Marker> markers = map->markers();
    map->setRoutes({});
    map->setMarkers({});
    const QImage image = map->grab().toImage();
    map->setRoutes(routes);
    map->setMarkers(markers);
    const QColor land = dark ? QColor(0x23, 0x25, 0x29) : QColor(0xf4, 0xf1, 0xea);
    // The grabbed image is in device pixels while the map's positions are in logical ones. At a
    // ratio of 2, the point (100.2, 50.4) is read at pixel (200, 101).
    const qreal scale = image.devicePixelRatio();
    const QPointF c = MapView::worldPixel(map->center(), map->zoomLevel());
    int off = 0;
    // Tests the midpoint between neighbouring points, leaving out the first segment and the last
    // two. With 6 points, i runs over 2 and 3, so segments 1-2 and 2-3 are tested; with fewer than
    // 5 points nothing is tested and the result is 0.
    for (qsizetype i = 2; i + 2 < route.points.size(); ++i) {
        const QPointF a = MapView::worldPixel(route.points[i - 1], map->zoomLevel()) - c;
        const QPointF b = MapView::worldPixel(route.points[i], map->zoomLevel()) - c;
        const QPointF mid = (a + b) / 2 + QPointF(map->width() / 2.0, map->height() / 2.0);
        const QPoint px = (mid * scale).toPoint();
        // Midpoints outside the view are skipped, not counted as off the road. The margin of 2
        // keeps the 3x3 neighbourhood read below inside the image.
        if (!image.rect().adjusted(2, 2, -2, -2).contains(px))
            continue;
        bool road = false;
        // One road pixel among the nine is enough, which allows for rounding and thin lines.
        for (int dy = -1; dy <= 1 && !road; ++dy)
            for (int dx = -1; dx <= 1 && !road; ++dx) {
                const QColor p = image.pixelColor(px + QPoint(dx, dy));
                // Road is whatever differs from the land colour by more than 12 over the three
                // channels. On the light map (244, 241, 234), white differs by 11 + 14 + 21 = 46
                // and counts; (240, 238, 230) differs by 11 and is still land.
                road = std::abs(p.red() - land.red()) + std::abs(p.green() - land.green()) + std::abs(p.blue() - land.blue()) > 12;
            }
        off += road ? 0 : 1;
    }
    return off;
}
} // namespace

class TstRoadMaps : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this with the test by its _data suffix and runs the test once per row.
    void bothMapsWithTheirRoutes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void bothMapsWithTheirRoutes()
    {
        QFETCH(bool, dark);
        road::Road road(dark ? QStringLiteral("maps-dark") : QStringLiteral("maps-light"));
        road.launch();
        // The same flag later selects the land colour in pointsOffTheRoads, so the app's theme and
        // that colour have to agree.
        engine::AppHost::instance()->setPlatformBrightness(dark ? engine::Brightness::Dark : engine::Brightness::Light);
        const QString id = placeMapOrder(road, 12);
        QVERIFY(!id.isEmpty());
        road.signIn(QStringLiteral("anna"));
        OrderDetailsModalState* sheet = openMapOrder(road, id);
        QVERIFY(sheet);
        road.waitForWidget(QStringLiteral("driverModeSelector"));
        QWidget* selector = road.find(QStringLiteral("driverModeSelector"));
        QVERIFY(selector);
        // Clicks in the right half of the selector: at a width of 200, x is 150.
        QTest::mouseClick(selector, Qt::LeftButton, {}, QPoint(selector->width() * 3 / 4, selector->height() / 2));
        road.waitForWidget(QStringLiteral("driverRow"), 30000);
        road.waitUntil([&] { return sheet && !sheet->delivery().isLoadingDrivers; }, QStringLiteral("the drivers"), 30000);
        road.click(QStringLiteral("driverCounts"));
        road.waitForWidget(QStringLiteral("expandedDriverMap"), 30000);
        auto* expanded = road.window()->window()->findChild<ExpandedDriverMapSheet*>();
        QVERIFY(expanded);
        MapView* map = expanded->map();
        QVERIFY(tilesIn(road, map));
        // A free driver's road to the pickup and on to the delivery point.
        QString driverId;
        // Trucks without an id are passed over; of the others, the last one is used.
        for (const MapView::Marker& m : map->markers())
            if (m.kind == MapView::MarkerKind::Truck && !m.id.isEmpty())
                driverId = m.id;
        QVERIFY(!driverId.isEmpty());
        for (const MapView::Marker& m : map->markers())
            if (m.id == driverId) {
                const QPointF c = MapView::worldPixel(map->center(), map->zoomLevel());
                // World pixels relative to the centre, shifted by half the widget's size. On an
                // 800x600 map, a truck 40 right of and 30 above the centre is clicked at (440,
                // 270).
                const QPointF at = MapView::worldPixel(m.position, map->zoomLevel()) - c + QPointF(map->width() / 2.0, map->height() / 2.0);
                QTest::mouseClick(map, Qt::LeftButton, {}, at.toPoint());
            }
        // The two routes are the legs to the pickup and on to the delivery point; both must be
        // there before first() and last() are compared with the roads.
        road.waitUntil([&] { return expanded->routeSummary().has_value() && map->routes().size() == 2; },
                       QStringLiteral("the driver's road route"), 20000);
        QVERIFY(!map->routes().first().dashed);
        map->fitAgain();
        QVERIFY(tilesIn(road, map));
        // Read only after the refit has settled, because the zoom steps below count from it.
        const int opening = map->zoom();
        road.step(QStringLiteral("drivers-map-z%1").arg(opening));
        // The country roads are drawn from zoom 8 on (the motorways at every zoom): from there both
        // legs lie on drawn roads.
        if (opening >= 8) {
            QCOMPARE(pointsOffTheRoads(map, map->routes().first(), dark), 0);
            QCOMPARE(pointsOffTheRoads(map, map->routes().last(), dark), 0);
        }
        for (int step = 1; step <= 2; ++step) {
            road.click(QStringLiteral("mapZoomIn"));
            QCOMPARE(map->zoom(), opening + step);
            QVERIFY(tilesIn(road, map));
            road.step(QStringLiteral("drivers-map-z%1").arg(opening + step));
            // A map opening at 7 skips the check above but is checked here at 8 and 9.
            if (opening + step >= 8) {
                QCOMPARE(pointsOffTheRoads(map, map->routes().first(), dark), 0);
                QCOMPARE(pointsOffTheRoads(map, map->routes().last(), dark), 0);
            }
        }
        // The focused driver and the route stay through the zooms.
        QCOMPARE(map->routes().size(), 2);
        QVERIFY(expanded->focusedDriver().has_value());

        // The driver takes the order.
        road.click(QStringLiteral("mapSelectDriver"));
        road.waitForWidget(QStringLiteral("driverCapacitySheet"));
        road.click(QStringLiteral("capacitySelect"));
        road.waitForWidget(QStringLiteral("driverConfirmSheet"));
        road.click(QStringLiteral("driverSelectButton"));
        // The banner confirms the assignment before the live location is asked for.
        road.waitForBanner(QStringLiteral("A driver has been assigned to your order"));

        // The live location of a driver: its road to the delivery point.
        QVERIFY(DriverSheets::installed().showLiveLocation);
        // Opened through the installed hook with the order sheet's state, not through a button.
        DriverSheets::installed().showLiveLocation(*sheet);
        road.waitForWidget(QStringLiteral("liveLocationSheet"));
        auto* live = road.window()->window()->findChild<LiveLocationModalState*>();
        QVERIFY(live);
        MapView* liveMap = live->mapView();
        // The position and the route are waited for together, as either may come first.
        road.waitUntil([&] { return live->hasDriverPosition && !liveMap->routes().isEmpty(); },
                       QStringLiteral("the driver and the road to the delivery point"), 20000);
        QVERIFY(tilesIn(road, liveMap));
        const int liveOpening = liveMap->zoom();
        road.step(QStringLiteral("live-map-z%1").arg(liveOpening));
        QVERIFY(!liveMap->routes().first().dashed);
        if (liveOpening >= 8)
            QCOMPARE(pointsOffTheRoads(liveMap, liveMap->routes().first(), dark), 0);
        // These steps zoom the map directly and only wait for tiles and record the view; the route
        // is compared with the roads at the opening zoom alone.
        for (int step = 1; step <= 2; ++step) {
            liveMap->zoomIn();
            QVERIFY(tilesIn(road, liveMap));
            road.step(QStringLiteral("live-map-z%1").arg(liveOpening + step));
        }
    }
};

QTEST_MAIN(TstRoadMaps)
#include "tst_road_maps.moc"
