/*
 * Checks the routing, geocoding and map tile calls against a local HTTP server, both in what they
 * send and in what they make of good, odd and failing answers. Each test gets a fresh server with
 * all three service origins pointed at it; it registers replies by method and path, waits for the
 * call to finish, then reads the result and the recorded requests. Replies that are queued are
 * used up in order, while registered ones keep answering. Tests of the configured origins lift the
 * overrides first and set them again at the end.
 */
#include <QTest>

#include "config/app_config.h"

#include "services/routing_service.h"
#include "services/task_wait.h"
#include "support/fake_http_server.h"
#include "support/test_fixtures.h"
#include "drivers/values/driver_metrics.h"

using namespace routing;
using Reply = FakeHttpServer::Reply;

namespace {
// Longitude comes before latitude here, the reverse of LatLng. The route tests register their
// replies under this exact text, so the digits must match what the service prints for points a and
// b.
const QString kRoutePath = "/route/v1/driving/13.404954,52.520008;10.4515,51.1657";
// Wraps the coordinates in a successful answer with a single route. Distance and duration are
// absent unless given in extra, whose keys replace existing ones of the same name.
QVariantMap okRoute(const QVariantList& coords, const QVariantMap& extra = {}) {
    QVariantMap route{{"geometry", QVariantMap{{"coordinates", coords}}}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        route.insert(it.key(), it.value());
    return {{"code", "Ok"}, {"routes", QVariantList{route}}};
}
// A search answer with one place. The values are QVariant so that a test can send coordinates as
// text, even with a decimal comma.
QVariantList oneHit(const QVariant& lat, const QVariant& lon) { return {QVariantMap{{"lat", lat}, {"lon", lon}}}; }
} // namespace

class TstRoutingService : public QObject {
    Q_OBJECT
    FakeHttpServer* server = nullptr;
    // kRoutePath spells out these two default points, so a change to either default must be made
    // there too.
    const LatLng a = drivers::kDefaultPickup;
    const LatLng b = drivers::kDefaultDelivery;

private slots:
    // Runs before every test and every data row. The scaled time keeps time-outs and retry pauses
    // short, which the held and 503 replies depend on.
    void init() {
        server = new FakeHttpServer(this);
        Endpoints::setRoutingOriginForTesting(server->origin());
        Endpoints::setGeocodingOriginForTesting(server->origin());
        Endpoints::setTileOriginForTesting(server->origin());
        Endpoints::setTimeScaleForTesting(0.01);
    }
    // The server has the test object as parent and would live until the whole class is done;
    // deleting it here ends it with its test.
    void cleanup() {
        delete server;
        server = nullptr;
    }

    // A whole number keeps one decimal, so 13 gives "13.0", and an exponent has no padding zero:
    // "5e-7", where C's printf would write "5e-07".
    void coordinateTexts() {
        QCOMPARE(coordinateText(13), QStringLiteral("13.0"));
        QCOMPARE(coordinateText(0.0000005), QStringLiteral("5e-7"));
        QCOMPARE(coordinateText(52.520008), QStringLiteral("52.520008"));
        QCOMPARE(coordinateText(-0.1), QStringLiteral("-0.1"));
    }

    void routeRequestShapeAndGeometry() {
        // Two of the five pairs survive: the plain one and the one written as text with decimal
        // commas. The others are dropped: 0,0 counts as no position, longitude 200 is out of
        // range, and the last pair has no latitude.
        const QVariantList coords{QVariantList{13.4, 52.5}, QVariantList{"13,41", "52,51"}, QVariantList{0, 0},
                                  QVariantList{200, 10}, QVariantList{1}};
        server->on("GET", kRoutePath, Reply::json(200, okRoute(coords, {{"distance", 254321.0}, {"duration", 9000}})));
        const RouteSegment s = test::wait(fetchRouteSegmentPreview(a, b));
        const auto req = server->lastRequest();
        QCOMPARE(req.query, QStringLiteral("overview=full&geometries=geojson&alternatives=false"));
        QCOMPARE(req.header("User-Agent"), QByteArray("GranivoApp/1.0"));
        QCOMPARE(req.header("Accept"), QByteArray("application/json"));
        QCOMPARE(s.points.size(), 2);
        QCOMPARE(s.points[1].lat, 52.51);
        QCOMPARE(s.points[1].lng, 13.41);
        // The server counts in metres and seconds: 254321 m gives 254.321 km, and 9000 s / 60
        // gives 150 minutes.
        QCOMPARE(s.distanceKm, 254.321);
        QCOMPARE(s.durationMin, 150.0);
        QVERIFY(!s.straightLine);
        QCOMPARE(s.toMap().value("straightLine").toBool(), false);
    }

    void routeFallbacks_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("status 204") << QByteArray("204");
        QTest::newRow("code NoRoute") << QByteArray("noroute");
        QTest::newRow("not json") << QByteArray("html");
        QTest::newRow("no connection") << QByteArray("closed");
        QTest::newRow("time-out") << QByteArray("held");
    }
    // Every kind of failure must end in the same result, the straight line between the two points
    // at 55 km/h, instead of an error. A 204 counts as a failure although it is a success status,
    // and NoRoute arrives with status 200, so the body's code has to be read too.
    void routeFallbacks() {
        QFETCH(QByteArray, kind);
        if (kind == "204")
            server->on("GET", kRoutePath, Reply::raw(204, ""));
        else if (kind == "noroute")
            server->on("GET", kRoutePath, Reply::json(200, QVariantMap{{"code", "NoRoute"}, {"routes", QVariantList{}}}));
        else if (kind == "html")
            server->on("GET", kRoutePath, Reply::raw(200, "<html>"));
        else if (kind == "closed")
            Endpoints::setRoutingOriginForTesting(FakeHttpServer::closedOrigin());
        else
            server->on("GET", kRoutePath, Reply::json(200, okRoute({})).held());
        const RouteSegment s = test::wait(fetchRouteSegmentPreview(a, b));
        const RouteSegment line = straightLineSegment(a, b);
        QCOMPARE(s.points.size(), 2);
        QCOMPARE(s.distanceKm, line.distanceKm);
        QCOMPARE(s.durationMin, line.distanceKm / 55 * 60);
        // Marked, so that no caller keeps it as a road leg.
        QVERIFY(s.straightLine);
        QCOMPARE(s.toMap().value("straightLine").toBool(), true);
        if (kind == "held")
            server->releaseHeld();
    }

    // Each value falls back by itself. The lone 0,0 point is dropped and no distance is sent, so
    // both come from the straight line, while the duration is still the server's: 600 s / 60 = 10
    // minutes. With its points replaced, the segment is marked as a straight line.
    void routeWithoutDistanceOrUsablePoints() {
        server->on("GET", kRoutePath, Reply::json(200, okRoute({QVariantList{0, 0}}, {{"duration", 600}})));
        const RouteSegment s = test::wait(fetchRouteSegmentPreview(a, b));
        QCOMPARE(s.points.size(), 2);
        QCOMPARE(s.distanceKm, straightLineSegment(a, b).distanceKm);
        QCOMPARE(s.durationMin, 10.0);
        QVERIFY(s.straightLine);
    }

    // 0,0 stands for a missing position. The service finds that out before it sends anything, yet
    // still returns a segment with two points.
    void invalidPointSendsNothing() {
        const RouteSegment s = test::wait(fetchRouteSegmentPreview({0, 0}, b));
        QCOMPARE(server->requestCount(), 0);
        QCOMPARE(s.points.size(), 2);
        QVERIFY(s.straightLine);
    }

    // The distance comes out in whole kilometres, 2.6 becoming 3.0, and the time is taken from
    // that rounded value: 3 × 60 / 55 is about 3.27 minutes.
    void straightLineEstimate() {
        // About 2.6 km apart along a meridian.
        const RouteSegment s = straightLineSegment({52.5, 13.4}, {52.5234, 13.4});
        QCOMPARE(s.distanceKm, 3.0);
        QCOMPARE(s.durationMin, 3.0 * 60 / 55);
    }

    // Minutes are rounded before they are split into hours, so 59.6 becomes 60 and reads "1h", not
    // "60 min". Zero minutes after the hour are left out, and NaN is shown like a missing value.
    void durations_data() {
        QTest::addColumn<std::optional<double>>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << std::optional<double>() << "—";
        QTest::newRow("nan") << std::optional<double>(qQNaN()) << "—";
        QTest::newRow("0.4") << std::optional<double>(0.4) << "0 min";
        QTest::newRow("59.4") << std::optional<double>(59.4) << "59 min";
        QTest::newRow("59.6") << std::optional<double>(59.6) << "1h";
        QTest::newRow("61") << std::optional<double>(61) << "1h 1m";
        QTest::newRow("125") << std::optional<double>(125) << "2h 5m";
    }
    void durations() {
        QFETCH(std::optional<double>, minutes);
        QFETCH(QString, text);
        QCOMPARE(formatRouteDuration(minutes), text);
    }

    // The structured search goes first and finds nothing, so the same address is sent again as
    // free text. The city "NULL" is treated as empty and appears in neither query. The house
    // number follows the street after a space in the first and after a comma in the second, and
    // the latitude "48,1" is read as 48.1.
    void orderGeocoderStructuredThenFreeText() {
        server->enqueue("GET", "/search", Reply::json(200, QVariantList{}));
        server->enqueue("GET", "/search", Reply::json(200, oneHit("48,1", "11.5")));
        const auto p = test::wait(geocodeDeliveryCoordinates(addressPartsFrom({{"street", "Main St"}, {"house_number", 5},
                                                              {"city", "NULL"}})));
        QVERIFY(p);
        QCOMPARE(p->lat, 48.1);
        const auto reqs = server->requests();
        QCOMPARE(reqs.size(), 2);
        QCOMPARE(reqs[0].query, QStringLiteral("format=json&limit=1&addressdetails=1&street=Main+St+5"));
        QCOMPARE(reqs[1].query, QStringLiteral("format=json&limit=1&q=Main+St%2C+5"));
        QCOMPARE(reqs[0].header("User-Agent"), QByteArray("GranivoApp/1.0"));
    }

    // With no separate parts there is nothing for a structured search, so the free-text request is
    // the first and sole one. The ß is sent as its UTF-8 bytes, %C3%9F.
    void orderGeocoderFullAddressOnly() {
        server->on("GET", "/search", Reply::json(200, oneHit("50", "8")));
        QVERIFY(test::wait(geocodeDeliveryCoordinates(addressPartsFrom({{"full_address", "Hafenstraße 1, Hamburg"}}))));
        QCOMPARE(server->requestCount(), 1);
        QCOMPARE(server->lastRequest().query, QStringLiteral("format=json&limit=1&q=Hafenstra%C3%9Fe+1%2C+Hamburg"));
    }

    // Unlike an empty answer, a time-out stops the search: the full address is there for a second
    // try, but one request is all that goes out.
    void orderGeocoderTimeoutEndsAtOnce() {
        server->on("GET", "/search", Reply::json(200, oneHit("50", "8")).held());
        QVERIFY(!test::wait(geocodeDeliveryCoordinates(addressPartsFrom({{"city", "Bonn"}, {"full_address", "x"}}))));
        QCOMPARE(server->requestCount(), 1);
        server->releaseHeld();
    }

    void mapPointFallsBackToDefault() {
        server->on("GET", "/search", Reply::json(500, QVariantMap{}));
        // Passing b, the default delivery point, does not count as knowing the place, so the
        // geocoder is asked; when it fails, b comes back. A real position such as 53.5, 10 is
        // returned below without a request.
        const LatLng p = test::wait(resolveDeliveryCoordinatesForMap(std::nullopt, b, addressPartsFrom({{"city", "Bonn"}})));
        QVERIFY(server->requestCount() >= 1);
        QCOMPARE(p.lat, b.lat);
        server->clearRequests();
        const LatLng own = test::wait(resolveDeliveryCoordinatesForMap(std::nullopt, {53.5, 10}, addressPartsFrom({{"city", "Bonn"}})));
        QCOMPARE(own.lat, 53.5);
        QCOMPARE(server->requestCount(), 0);
    }

    // The address may be JSON text inside the order, and it wins over delivery_address. This
    // geocoder has its own User-Agent, different from the one the order geocoder sends.
    void liveGeocoder() {
        server->on("GET", "/search", Reply::json(200, oneHit("52.1", "9.9")));
        const QVariantMap order{{"address", R"({"street":"Ring","postal_code":"30159","city":"Hannover"})"},
                                {"delivery_address", QVariantMap{{"city", "Elsewhere"}}}};
        const auto [lat, lng] = test::wait(geocodeDeliveryCoords(extractDeliveryAddressParts(order)));
        QCOMPARE(lat, std::optional<double>(52.1));
        QCOMPARE(lng, std::optional<double>(9.9));
        const auto req = server->lastRequest();
        QCOMPARE(req.query, QStringLiteral("format=json&limit=1&addressdetails=1&street=Ring&city=Hannover&postalcode=30159"));
        QCOMPARE(req.header("User-Agent"), QByteArray("granivo-app/1.0 (delivery geocode)"));
        server->clearRequests();
        // Text that is not JSON yields no address parts, and neither does the plain
        // shipping_address here; without parts both values stay empty and no request is made.
        const auto none = test::wait(geocodeDeliveryCoords(extractDeliveryAddressParts({{"address", "not json"}, {"shipping_address", "Main St"}})));
        QVERIFY(!none.first && !none.second);
        QCOMPARE(server->requestCount(), 0);
    }

    void tileUrls() {
        // While an override is set it hides the configured origin, so all three are lifted before
        // the settings are tested.
        Endpoints::setTileOriginForTesting({});
        Endpoints::setRoutingOriginForTesting({});
        Endpoints::setGeocodingOriginForTesting({});
        QVERIFY(AppConfig::setTileOrigin(QStringLiteral("https://{s}.basemaps.cartocdn.com")));
        // The {s} in the origin becomes a letter that depends on the tile: 7/3/5 goes to a, 7/3/6
        // to b. A pixel ratio of 2 adds "@2x" to the file name.
        QCOMPARE(tileUrl(false, 7, 3, 5, 2.0).toString(),
                 QStringLiteral("https://a.basemaps.cartocdn.com/rastertiles/voyager/7/3/5@2x.png"));
        QCOMPARE(tileUrl(true, 7, 3, 6, 1.0).toString(), QStringLiteral("https://b.basemaps.cartocdn.com/dark_all/7/3/6.png"));
        QCOMPARE(AppConfig::tileAttribution(), QStringLiteral("© OpenStreetMap contributors © CARTO"));
        // A sandbox origin has no subdomains.
        QVERIFY(AppConfig::useSandboxMapServices(QStringLiteral("http://127.0.0.1:9000/")));
        QCOMPARE(tileUrl(false, 7, 3, 5, 1.0).toString(),
                 QStringLiteral("http://127.0.0.1:9000/maps/tiles/rastertiles/voyager/7/3/5.png"));
        QCOMPARE(Endpoints::routingOrigin(), QStringLiteral("http://127.0.0.1:9000/maps/osrm"));
        QCOMPARE(Endpoints::geocodingOrigin(), QStringLiteral("http://127.0.0.1:9000/maps/nominatim"));
        QCOMPARE(AppConfig::tileAttribution(), QStringLiteral("Sandbox map · demo places only"));
        // An empty origin brings the built-in setting back. init() does not touch AppConfig, so
        // without this the sandbox addresses would carry over into later tests.
        for (auto set : {&AppConfig::setRoutingOrigin, &AppConfig::setGeocodingOrigin, &AppConfig::setTileOrigin})
            QVERIFY(set(QString()));
        Endpoints::setTileOriginForTesting(server->origin());
        Endpoints::setRoutingOriginForTesting(server->origin());
        Endpoints::setGeocodingOriginForTesting(server->origin());
    }

    // The map services are settings of the running program; only https, or plain http on the
    // loopback host, is taken.
    void mapServiceOrigins_data() {
        // Beyond the scheme and host, a user name with password or a query string in the address
        // is enough to have it refused, even with https.
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("taken");
        QTest::newRow("https") << "https://maps.example.org/osrm" << true;
        QTest::newRow("loopback http") << "http://127.0.0.1:8765/maps/osrm" << true;
        QTest::newRow("localhost http") << "http://localhost:8765" << true;
        QTest::newRow("remote http") << "http://maps.example.org" << false;
        QTest::newRow("credentials") << "https://user:pw@maps.example.org" << false;
        QTest::newRow("query") << "https://maps.example.org/?x=1" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("no scheme") << "maps.example.org" << false;
    }
    void mapServiceOrigins() {
        QFETCH(QString, origin);
        QFETCH(bool, taken);
        Endpoints::setRoutingOriginForTesting({});
        // Remembered because a refused origin must leave the setting as it was, and because
        // clearing it at the end must lead back to the same value.
        const QString before = AppConfig::routingOrigin();
        QCOMPARE(AppConfig::setRoutingOrigin(origin), taken);
        QCOMPARE(AppConfig::routingOrigin(), taken ? origin : before);
        QCOMPARE(Endpoints::routingOrigin(), AppConfig::routingOrigin());
        QVERIFY(AppConfig::setRoutingOrigin(QString()));
        QCOMPARE(AppConfig::routingOrigin(), before);
        Endpoints::setRoutingOriginForTesting(server->origin());
    }

    // A 503 is tried again. Two queued failures followed by the lasting 200 make three requests;
    // when 503 keeps coming, the first request and three retries make four, and the result is
    // empty bytes instead of an error.
    void tileRetriesOn503() {
        const QString path = "/dark_all/2/1/1.png";
        server->enqueue("GET", path, Reply::raw(503, ""));
        server->enqueue("GET", path, Reply::raw(503, ""));
        server->on("GET", path, Reply::raw(200, "PNG", "image/png"));
        QCOMPARE(test::wait(fetchTile(tileUrl(true, 2, 1, 1, 1))), QByteArray("PNG"));
        QCOMPARE(server->requestCount(), 3);
        QCOMPARE(server->lastRequest().header("User-Agent"), QByteArray(kTileUserAgent));
        server->clearRequests();
        server->on("GET", path, Reply::raw(503, ""));
        QVERIFY(test::wait(fetchTile(tileUrl(true, 2, 1, 1, 1))).isEmpty());
        QCOMPARE(server->requestCount(), 4);
    }
};

// Nothing here draws, so a QCoreApplication is enough: it supplies the event loop the network
// calls need, without a display.
QTEST_GUILESS_MAIN(TstRoutingService)
#include "tst_routing_service.moc"
