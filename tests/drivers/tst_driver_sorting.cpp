/*
 * Checks how nearby drivers are ordered, filtered and described, on plain values without widgets
 * or a server. Small helpers turn raw key/value maps into driver records through one reader, so
 * the checks cover the parsing as well as the rules applied afterwards. Sorting and the empty-list
 * reason both work on a list state that holds the found drivers, the free-only switch and the
 * required wagon. The remaining checks pass single records to the wagon, distance and name
 * functions.
 */
#include <QTest>

#include "drivers/values/driver_sorting.h"

using namespace drivers;

namespace {
NearbyDriver d(int id, std::initializer_list<std::pair<QString, QVariant>> extra) {
    QVariantMap m{{"id", id}};
    for (const auto& [k, v] : extra)
        m.insert(k, v);
    return NearbyDriver::read(m);
}
NearbyDriver r(const QVariantMap& m) { return NearbyDriver::read(m); }
// Reduces a sorted list to its ids so that an order compares as a short list of numbers; a record
// without an id shows up as 0.
QList<int> ids(const QList<NearbyDriver>& list) {
    QList<int> out;
    for (const auto& v : list)
        out << int(v.id.value_or(0));
    return out;
}
} // namespace

class TstDriverSorting : public QObject {
    Q_OBJECT
private slots:
    void sorting_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("freeOnly");
        QTest::addColumn<QString>("required");
        QTest::addColumn<QList<int>>("order");
        // 1: matching flag off, near; 2: occupied, nearest; 3: free, far; 4: free, no distance; 5: free, mid.
        QTest::newRow("wagon, no required type") << "wagon" << false << "" << QList<int>{3, 5, 4, 2, 1};
        // Free drivers come first, by distance 5, 30, 80 and then unknown; the busy driver 2 goes
        // last although it is nearest. The matching flag of driver 1 plays no part under this key.
        QTest::newRow("status") << "status" << false << "" << QList<int>{1, 3, 5, 4, 2};
        // Distance alone decides: 1, 5, 30, 80, and the unreadable distance of driver 4 at the
        // end.
        QTest::newRow("distance") << "distance" << false << "" << QList<int>{2, 1, 3, 5, 4};
        QTest::newRow("free only") << "distance" << true << "" << QList<int>{1, 3, 5, 4};
        // Only driver 5 has a vehicle type that serves a milk tanker load. The others drop out for
        // their type, not for being busy, as the free-only switch is off.
        QTest::newRow("required type filters") << "wagon" << false << "milk_tanker" << QList<int>{5};
    }
    void sorting() {
        QFETCH(QString, key);
        QFETCH(bool, freeOnly);
        QFETCH(QString, required);
        QFETCH(QList<int>, order);
        DriverListState list;
        // The records mix the forms a distance may arrive in: a number, the text "30", which must
        // sort as a number, and "n/a", which counts as no distance.
        list.availableDrivers = {
            d(1, {{"matches_required_wagon", 0}, {"distance_km", 5}}),
            d(2, {{"busy", true}, {"distance_km", 1}}),
            d(3, {{"distance_km", "30"}}),
            d(4, {{"distance", "n/a"}}),
            d(5, {{"distance_total_km", 80}, {"distance_km", 10}, {"vehicle_type", "dairy_transport"}}),
        };
        // Driver 5's total trip (80 km) is the sort distance even though it reports 10.
        list.driverSort = key;
        list.freeDriversOnly = freeOnly;
        // An empty column means no requirement, so the field keeps its default instead of
        // receiving an empty text.
        if (!required.isEmpty())
            list.requiredWagonType = required;
        QCOMPARE(ids(sortedDrivers({}, list)), order);
    }

    // Why the list is empty: nothing found, no driver with the wagon the load needs, or all of
    // those busy while busy drivers are hidden.
    void emptyReason_data() {
        QTest::addColumn<QList<NearbyDriver>>("found");
        QTest::addColumn<QString>("required");
        QTest::addColumn<bool>("freeOnly");
        QTest::addColumn<int>("reason");
        const NearbyDriver freeTanker = d(1, {{"vehicle_type", "dairy_transport"}});
        const NearbyDriver busyTanker = d(2, {{"vehicle_type", "dairy_transport"}, {"busy", true}});
        const NearbyDriver freeTipper = d(3, {{"vehicle_type", "tipper"}});
        QTest::newRow("none found") << QList<NearbyDriver>{} << "milk_tanker" << true << int(EmptyListReason::NoneNearby);
        // The tipper is free, so the reason must be the wagon type and not that drivers are busy.
        QTest::newRow("no such wagon") << QList<NearbyDriver>{freeTipper} << "milk_tanker" << true << int(EmptyListReason::WagonType);
        // The free tipper does not help here: the wagon type is judged first, and the one driver
        // that passes it is busy.
        QTest::newRow("all busy") << QList<NearbyDriver>{busyTanker, freeTipper} << "milk_tanker" << true
                                  << int(EmptyListReason::AllBusy);
        QTest::newRow("busy shown") << QList<NearbyDriver>{busyTanker} << "milk_tanker" << false << int(EmptyListReason::NotEmpty);
        QTest::newRow("a free one") << QList<NearbyDriver>{busyTanker, freeTanker} << "milk_tanker" << true
                                    << int(EmptyListReason::NotEmpty);
        QTest::newRow("any wagon, all busy") << QList<NearbyDriver>{busyTanker} << "" << true << int(EmptyListReason::AllBusy);
    }
    void emptyReason() {
        QFETCH(QList<NearbyDriver>, found);
        QFETCH(QString, required);
        QFETCH(bool, freeOnly);
        QFETCH(int, reason);
        DriverListState list;
        list.availableDrivers = found;
        list.freeDriversOnly = freeOnly;
        if (!required.isEmpty())
            list.requiredWagonType = required;
        QCOMPARE(int(emptyListReason(list)), reason);
        // The reason and the list must agree: the sorted list is empty exactly when a reason other
        // than NotEmpty is given.
        QCOMPARE(sortedDrivers({}, list).isEmpty(), reason != int(EmptyListReason::NotEmpty));
    }

    void wagonMatch() {
        QVERIFY(driverMatchesRequiredWagon(QString("milk_tanker"), r({{"vehicle_type", "dairy_transport"}})));
        // A numeric 0 in the flag overrules a vehicle type that would match by itself.
        QVERIFY(!driverMatchesRequiredWagon(QString("milk_tanker"), r({{"vehicle_type", "milk_tanker"}, {"matches_required_wagon", 0}})));
        // The text "false" does not count as a refusal, so the vehicle type decides.
        QVERIFY(driverMatchesRequiredWagon(QString("milk_tanker"), r({{"vehicle_type", "milk_tanker"}, {"matches_required_wagon", "false"}})));
        QVERIFY(!driverMatchesRequiredWagon(QString("milk_tanker"), r({})));
        // A requirement of blanks only is no requirement, so even a driver flagged as not matching
        // passes.
        QVERIFY(driverPassesRequiredWagonFilter(QString("  "), r({{"matches_required_wagon", false}})));
    }

    void distanceTexts() {
        QCOMPARE(formatRouteDistance(std::nullopt, false), QStringLiteral("—"));
        // The number of decimals follows the value before rounding: 99.96 is below 100, keeps one
        // decimal and so reads 100.0, while exactly 100 is written whole.
        QCOMPARE(formatRouteDistance(99.96, false), QStringLiteral("100.0 km"));
        QCOMPARE(formatRouteDistance(100, false), QStringLiteral("100 km"));
        // Miles are converted before the decimals are chosen: 160.9344 / 1.609344 = 100, written
        // whole, though the same trip is far above 100 in kilometres.
        QCOMPARE(formatRouteDistance(160.9344, true), QStringLiteral("100 mi"));
        QCOMPARE(formatRouteDistance(16.09344, true), QStringLiteral("10.0 mi"));
        OrderContext ctx;
        ctx.order = driverOrderOf(orders::OrderRecord::readAny({{"pickup_lat", 52.520008}, {"pickup_lng", 13.404954}}));
        ctx.roadPickupToDeliveryKm = 40;
        // The driver stands about ten metres from the pickup, which rounds to 0.0, and the second
        // leg is the road distance of 40 set above.
        QCOMPARE(driverDistanceCompact(ctx, r({{"lat", 52.5201}, {"lng", 13.405}})), std::optional<QString>("0.0 km → 40.0 km"));
        QCOMPARE(driverDistanceCompact(ctx, r({})), std::optional<QString>());
        ctx.roadDriverToPickupKmById.insert(3, 10);
        // Without coordinates the road distance stored under the driver's id is used, and both
        // legs are given as one sum: 10 + 40 = 50.
        QCOMPARE(driverDistanceCompact(ctx, r({{"id", 3}})), std::optional<QString>("50.0 km"));
    }

    void namesAndRatings() {
        QCOMPARE(r({{"username", "  max_m "}}).displayName("Find Driver"), QStringLiteral("@max_m"));
        // The display name wins: one name per driver on every sheet.
        QCOMPARE(r({{"username", "driver_lukas"}, {"name", " Lukas Berger "}}).displayName("Find Driver"), QStringLiteral("Lukas Berger"));
        QCOMPARE(r({{"username", "driver_lukas"}, {"name", ""}}).displayName("Find Driver"), QStringLiteral("@driver_lukas"));
        // A null variant is what a JSON null turns into; it must fall back to the username just as
        // an empty name does.
        QCOMPARE(r({{"username", "driver_lukas"}, {"name", QVariant::fromValue(nullptr)}}).displayName("Find Driver"),
                 QStringLiteral("@driver_lukas"));
        QCOMPARE(r({}).displayName("Find Driver"), QStringLiteral("Find Driver"));
        QCOMPARE(r({{"rating", "4.56"}}).rating, std::optional<QString>("4.6"));
        QCOMPARE(r({{"rating", 4}}).rating, std::optional<QString>("4.0"));
        // A rating that is not a number is kept as its text rather than dropped.
        QCOMPARE(r({{"rating", "top"}}).rating, std::optional<QString>("top"));
        QCOMPARE(r({{"rating", QVariant::fromValue(nullptr)}}).rating, std::optional<QString>());
        // A decimal comma is read like a point.
        QCOMPARE(r({{"rating", "4,5"}}).ratingValue, std::optional<double>(4.5));
    }
};

QTEST_GUILESS_MAIN(TstDriverSorting)
#include "tst_driver_sorting.moc"
