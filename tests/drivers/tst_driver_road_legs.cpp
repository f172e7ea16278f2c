/*
 * Checks how nearby drivers and road distances are loaded for an order, with a fake host in place
 * of the sheet and one fake server for the API, routing and geocoding. A test fills the host and
 * the server's replies, runs a loader from driverloads and then reads the results from the host,
 * since the loaders write through the references it hands out. init() points the shared service
 * settings at a new server before each test, and cleanup() closes the host before the server goes
 * away. Replies that are held back let a test look at the state while requests are still open.
 */
#include <QTest>

#include "drivers/driver_loads.h"
#include "drivers/values/driver_metrics.h"
#include "services/api_service.h"
#include "services/routing_service.h"
#include "services/task_wait.h"
#include "support/fake_http_server.h"
#include "drivers/driver_test_support.h"

using Reply = FakeHttpServer::Reply;

namespace {

// Stands in for the sheet. The accessors return references to public fields, so a test can set a
// starting state, let a loader change it in place and compare afterwards.
class FakeHost final : public DriverLoadHost {
public:
    // Set to false to play a closed sheet; loaders that are still running must then store nothing
    // more.
    bool shown = true;
    int redraws = 0;
    QVariantMap order;
    QList<drivers::NearbyDriver> drivers;
    bool loading = false;
    QString loadFailure;
    std::optional<QString> wagon;
    std::optional<double> pickupToDelivery;
    // Road distance from driver to pickup in kilometres, keyed by driver id; a driver without an
    // entry has no known road leg.
    QHash<qint64, double> legs;

    bool isShown() const override { return shown; }
    void redraw() override { ++redraws; }
    QList<drivers::NearbyDriver>& availableDrivers() override { return drivers; }
    bool& isLoadingDrivers() override { return loading; }
    QString& driversLoadFailure() override { return loadFailure; }
    std::optional<QString>& requiredWagonType() override { return wagon; }
    std::optional<double>& roadPickupToDeliveryKm() override { return pickupToDelivery; }
    QHash<qint64, double>& roadDriverToPickupKmById() override { return legs; }
    // Built afresh from the order map on each call, so points taken over from a reply are visible
    // in the next context.
    drivers::OrderContext context() const override {
        drivers::OrderContext ctx;
        ctx.order = drivers::driverOrderOf(orders::OrderRecord::readAny(order));
        return ctx;
    }
    // As the sheet does: the points edit the order's record.
    void takeOrderPoints(const drivers::ReplyPoints& points) override {
        order = orders::edited(orders::OrderRecord::readAny(order), {.pickupLat = points.pickupLat,
                                                                    .pickupLng = points.pickupLng,
                                                                    .deliveryLat = points.deliveryLat,
                                                                    .deliveryLng = points.deliveryLng})
                    .fields;
    }
    // There is no saved address and the address parts below are empty, so a delivery point can
    // come only from the order itself.
    QCoro::Task<std::optional<geodesy::LatLng>> savedAddressDeliveryPoint() override { co_return std::nullopt; }
    routing::AddressParts deliveryAddress() const override { return {}; }
};

// Gives drivers with ids from 1 to count, each 0.01° further north, starting at 52.01. Entries in
// extra are added last and replace keys of the same name.
QVariantMap driversReply(int count, const QVariantMap& extra = {}) {
    QVariantList list;
    for (int i = 1; i <= count; ++i)
        list << QVariantMap{{"id", i}, {"lat", 52.0 + i * 0.01}, {"lng", 13.0}};
    QVariantMap reply{{"success", true}, {"drivers", list}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        reply.insert(it.key(), it.value());
    return reply;
}

using drivertest::recordsOf;

// A minimal routing answer in the OSRM format. The distance is in metres while the host keeps
// kilometres, so 12400 is expected as 12.4.
QVariantMap route(double metres) {
    return {{"code", "Ok"},
            {"routes", QVariantList{QVariantMap{{"distance", metres}, {"duration", 60},
                                                {"geometry", QVariantMap{{"coordinates", QVariantList{}}}}}}}};
}

} // namespace

class TstDriverRoadLegs : public QObject {
    Q_OBJECT
    FakeHttpServer* server = nullptr;
    std::shared_ptr<FakeHost> host;
    const QString driversPath = "/api/orders/5/available-drivers";

    // Lists the radius of each driver request in the order received, which shows both how far the
    // search widened and where it stopped.
    QStringList radii() const {
        QStringList r;
        for (const auto& req : server->requests())
            if (req.path == driversPath)
                r << req.queryItems().queryItemValue("radius_km");
        return r;
    }

private slots:
    // The service settings are static and would carry over from one test to the next, so all of
    // them are set again here. The time scale of 0.01 shortens a 20 s time-out to 200 ms.
    void init() {
        server = new FakeHttpServer(this);
        ApiService::resetForTesting();
        ApiService::setBaseUrlForTesting(server->origin() + "/api");
        ApiService::setAccessToken("token-for-tests");
        routing::Endpoints::setRoutingOriginForTesting(server->origin());
        routing::Endpoints::setGeocodingOriginForTesting(server->origin());
        routing::Endpoints::setTimeScaleForTesting(0.01);
        host = std::make_shared<FakeHost>();
        host->order = {{"id", 5}, {"pickup_lat", 52.5}, {"pickup_lng", 13.4}};
    }
    void cleanup() {
        // The host is closed first, so replies released by the next line meet a sheet that no
        // longer takes results. The host itself is let go only after the server.
        host->shown = false;
        server->releaseHeld();
        delete server;
        server = nullptr;
        host.reset();
    }

    void widening_data() {
        QTest::addColumn<QList<QVariantMap>>("replies");
        QTest::addColumn<QStringList>("radii");
        QTest::addColumn<int>("stored");   // -1: the previous list stays
        QTest::newRow("drivers at 100") << QList<QVariantMap>{driversReply(2)} << QStringList{"100.0"} << 2;
        // Two empty answers push the search from 100 to 250 and then to 500 km; it stops at the
        // first radius that has drivers.
        QTest::newRow("drivers at 500") << QList<QVariantMap>{driversReply(0), driversReply(0), driversReply(4)}
                                        << QStringList{"100.0", "250.0", "500.0"} << 4;
        // A failure ends the widening at once: 500 is not tried, and the empty answer at 100 must
        // not have replaced the old list.
        QTest::newRow("failure at 250 keeps the list")
            << QList<QVariantMap>{driversReply(0), QVariantMap{{"success", false}, {"message", "x"}}}
            << QStringList{"100.0", "250.0"} << -1;
        // Finding nobody at any radius is still a successful load, so the old list is replaced by
        // an empty one.
        QTest::newRow("empty everywhere") << QList<QVariantMap>{driversReply(0), driversReply(0), driversReply(0)}
                                          << QStringList{"100.0", "250.0", "500.0"} << 0;
        // A reply counts as a success only with a boolean true. A missing key or the text "true"
        // is a failure, not an empty result, and so does not widen the search.
        QTest::newRow("success missing") << QList<QVariantMap>{QVariantMap{{"drivers", QVariantList{}}}}
                                         << QStringList{"100.0"} << -1;
        QTest::newRow("success as text") << QList<QVariantMap>{QVariantMap{{"success", "true"}}} << QStringList{"100.0"}
                                         << -1;
    }
    void widening() {
        QFETCH(QList<QVariantMap>, replies);
        QFETCH(QStringList, radii);
        QFETCH(int, stored);
        // Replies are queued one per expected request, in the order of the radii.
        for (const auto& r : replies)
            server->enqueue("GET", driversPath, Reply::json(200, r));
        // Driver 99 and its leg are not in any reply, so afterwards they tell a list that was kept
        // from one that was replaced.
        host->drivers = recordsOf({QVariantMap{{"id", 99}}});
        host->legs.insert(99, 4.0);
        test::wait(driverloads::loadAvailableDrivers(host));
        // The member function needs this-> because the fetched column of the same name hides it.
        QCOMPARE(this->radii(), radii);
        QVERIFY(!host->loading);
        QCOMPARE(server->requests().first().queryItems().queryItemValue("include_occupied"), QStringLiteral("true"));
        // A failed load is named for the panel; a successful one clears an earlier failure.
        QCOMPARE(host->loadFailure.isEmpty(), stored >= 0);
        if (stored < 0) {
            QCOMPARE(host->drivers.size(), 1);
            QVERIFY(host->legs.contains(99));
        } else {
            QCOMPARE(host->drivers.size(), stored);
            // Replacing the list also drops the legs of drivers who are no longer in it.
            QVERIFY(!host->legs.contains(99));
        }
    }

    // Points in the reply are written to the order under the long key names. The longitude stays
    // the text "11,5" in the record and becomes 11.5 only when the context reads it; a null
    // delivery point adds no key.
    void storesWagonAndServerPoints() {
        server->on("GET", driversPath,
                   Reply::json(200, driversReply(1, {{"required_wagon_normalized", "reefer"}, {"pickup_lat", 48.1},
                                                     {"pickup_lng", "11,5"}, {"delivery_lat", QVariant()}})));
        test::wait(driverloads::loadAvailableDrivers(host));
        QCOMPARE(host->wagon, std::optional<QString>("reefer"));
        QCOMPARE(host->order.value("pickup_latitude").toDouble(), 48.1);
        QCOMPARE(host->order.value("pickup_longitude").toString(), QStringLiteral("11,5"));
        QVERIFY(!host->order.contains("delivery_latitude"));
        const auto pickup = host->context().order.pickup;
        QVERIFY(pickup);
        QCOMPARE(pickup->lng, 11.5);
    }

    void textOrderIdFails() {
        // An order id held as text is not accepted, so no request is sent, yet the loading flag
        // must still be off at the end.
        host->order.insert("id", "5");
        test::wait(driverloads::loadAvailableDrivers(host));
        QCOMPARE(server->requestCount(), 0);
        QVERIFY(!host->loading);
        QVERIFY(host->redraws >= 2);
    }

    void malformedEntryKeepsState() {
        // The entries are numbers, not records. One reply of this kind fails as a whole, even with
        // success true, and leaves the earlier list in place.
        server->on("GET", driversPath, Reply::json(200, QVariantMap{{"success", true}, {"drivers", QVariantList{1, 2}}}));
        host->drivers = recordsOf({QVariantMap{{"id", 99}}});
        test::wait(driverloads::loadAvailableDrivers(host));
        QCOMPARE(host->drivers.size(), 1);
        QCOMPARE(host->loadFailure, QStringLiteral("An error occurred. Please try again."));
        QVERIFY(!host->loading);
    }

    void roadLegsThreeAtATimeThirtyAtMost() {
        // The replies are held while the test counts them: at 1 % of its 20 s, a route's time-out
        // (200 ms) ran out on a busy machine and its leg went missing.
        routing::Endpoints::setTimeScaleForTesting(1.0);
        server->setFallback(Reply::json(200, route(12400)).held());
        // Forty drivers and two unusable ones in front: without an id or a position they must not
        // use up any of the thirty places. Driver 1 has a leg already, so 39 drivers are eligible.
        host->drivers = recordsOf(driversReply(40).value("drivers").toList());
        host->drivers.prepend(drivers::NearbyDriver::read(QVariantMap{{"id", 0}, {"lat", 50}, {"lng", 8}}));   // no id
        host->drivers.prepend(drivers::NearbyDriver::read(QVariantMap{{"id", 77}}));                           // no position
        host->legs.insert(1, 3.0);                                                   // already known
        auto batch = driverloads::refreshDriverToPickupOsrmLeg1Batch(host);
        int rounds = 0;
        // Each pass lets one group through. The limit of 20 rounds ends the loop if fewer requests
        // come than expected, leaving the failure to the counts below.
        while (server->requestCount() < 30 && rounds < 20) {
            const int before = server->requestCount();
            QVERIFY(server->waitForRequests(before + 1));
            // The whole group of three, however slowly a busy machine sends it; then a moment
            // more for a fourth that must not come.
            QTRY_VERIFY_WITH_TIMEOUT(server->heldCount() >= std::min(3, 30 - before), 5000);
            QTest::qWait(20);
            QVERIFY2(server->heldCount() <= 3, qPrintable(QString::number(server->heldCount())));
            server->releaseHeld();
            ++rounds;
        }
        test::wait(std::move(batch));
        QCOMPARE(server->requestCount(), 30);
        // Thirty requests in groups of three make ten rounds. With the leg known beforehand that
        // gives 31 entries: driver 1, then drivers 2 to 31.
        QCOMPARE(rounds, 10);
        QCOMPARE(host->legs.size(), 31);
        QCOMPARE(host->legs.value(2), 12.4);
        QVERIFY(!host->legs.contains(32));   // the 31st eligible driver got none
        // Still 3.0 and not 12.4, so a known leg is neither fetched again nor overwritten.
        QCOMPARE(host->legs.value(1), 3.0);
    }

    void closedSheetStoresNothing() {
        server->setFallback(Reply::json(200, route(5000)).held());
        host->drivers = recordsOf(driversReply(5).value("drivers").toList());
        auto batch = driverloads::refreshDriverToPickupOsrmLeg1Batch(host);
        // Three requests are open when the sheet closes. Their replies must then be dropped, and
        // the two remaining drivers must not be asked for.
        QVERIFY(server->waitForRequests(3));
        host->shown = false;
        server->releaseHeld();
        test::wait(std::move(batch));
        QCOMPARE(server->requestCount(), 3);
        QVERIFY(host->legs.isEmpty());
    }

    // A route of length 0 is treated as no result; stored, it would show the driver as standing at
    // the pickup point.
    void zeroRouteIsNotCached() {
        server->setFallback(Reply::json(200, route(0)));
        host->drivers = recordsOf(driversReply(1).value("drivers").toList());
        test::wait(driverloads::refreshDriverToPickupOsrmLeg1Batch(host));
        QVERIFY(host->legs.isEmpty());
    }

    // With the routing service out of reach the straight-line estimate comes back; it is no road
    // leg and is not kept as one.
    void straightLineIsNotCachedAsRoad() {
        server->setFallback(Reply::raw(503, ""));
        host->drivers = recordsOf(driversReply(2).value("drivers").toList());
        test::wait(driverloads::refreshDriverToPickupOsrmLeg1Batch(host));
        QVERIFY(host->legs.isEmpty());
        host->order = QVariantMap{{"id", 5}, {"pickup_lat", 52.5}, {"pickup_lng", 13.4}, {"delivery_lat", 51.0},
                                  {"delivery_lng", 10.0}};
        // An old value is set on purpose: the failed road lookup has to clear it, not merely leave
        // it alone.
        host->pickupToDelivery = 1.0;
        test::wait(driverloads::refreshRoadPickupToDeliveryKm(host));
        QCOMPARE(host->pickupToDelivery, std::optional<double>());
    }

    // An order without a pickup point of its own gets no legs to the default point.
    void noLegsToDefaultPickup() {
        server->setFallback(Reply::json(200, route(12400)));
        host->order = {{"id", 5}};
        host->drivers = recordsOf(driversReply(2).value("drivers").toList());
        test::wait(driverloads::refreshDriverToPickupOsrmLeg1Batch(host));
        QCOMPARE(server->requestCount(), 0);
        QVERIFY(host->legs.isEmpty());
        // The straight-line distance is missing as well, since it would otherwise be measured to a
        // pickup point the order never named.
        QCOMPARE(drivers::driverStraightLineDriverToPickupKm(host->context(), host->drivers.first()),
                 std::optional<double>());
    }

    void pickupToDelivery_data() {
        QTest::addColumn<QVariantMap>("order");
        QTest::addColumn<double>("metres");
        // Separates the two ways to end without a distance: a route was asked for and came back as
        // zero, or the points were so close that no request was made.
        QTest::addColumn<int>("routeRequests");
        QTest::addColumn<std::optional<double>>("km");
        const QVariantMap apart{{"id", 5}, {"pickup_lat", 52.5}, {"pickup_lng", 13.4}, {"delivery_lat", 51.0},
                                {"delivery_lng", 10.0}};
        QTest::newRow("road distance") << apart << 180000.0 << 1 << std::optional<double>(180.0);
        QTest::newRow("zero km") << apart << 0.0 << 1 << std::optional<double>();
        // No pickup of its own: the default pickup, 0.000005° from the delivery point.
        QTest::newRow("same point") << QVariantMap{{"id", 5}, {"delivery_lat", 52.520013}, {"delivery_lng", 13.404959}}
                                    << 1000.0 << 0 << std::optional<double>();
    }
    void pickupToDelivery() {
        QFETCH(QVariantMap, order);
        QFETCH(double, metres);
        QFETCH(int, routeRequests);
        QFETCH(std::optional<double>, km);
        server->setFallback(Reply::json(200, route(metres)));
        host->order = order;
        // Starting from 1.0 shows that rows without a result really reset the distance.
        host->pickupToDelivery = 1.0;
        test::wait(driverloads::refreshRoadPickupToDeliveryKm(host));
        // Routing and geocoding share this server, so only paths that begin with /route/ are
        // counted.
        int routes = 0;
        for (const auto& r : server->requests())
            routes += r.path.startsWith("/route/") ? 1 : 0;
        QCOMPARE(routes, routeRequests);
        QCOMPARE(host->pickupToDelivery, km);
    }
};

// Nothing here opens a widget, so the main function without a user interface is enough; the event
// loop it provides still drives the network replies.
QTEST_GUILESS_MAIN(TstDriverRoadLegs)
#include "tst_driver_road_legs.moc"
