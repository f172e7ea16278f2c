/*
 * Feeds hand-written records to the driver metrics and compares occupancy, prices, rate texts,
 * distances and coordinates with figures worked out in the rows. Driver maps go through
 * NearbyDriver::read and order maps through OrderRecord::readAny and driverOrderOf, so key
 * spellings and number formats are tested together with the arithmetic. The results then come from
 * free functions that take an OrderContext and a driver. A slot ending in _data fills a table, and
 * the slot with the same name without that ending runs once for each row. Each test builds its own
 * context, so no test depends on another having run.
 */
#include <QTest>

#include "drivers/values/driver_metrics.h"
#include "support/test_fixtures.h"

using namespace drivers;
using std::optional;


namespace {
// Goes through the real reader, so a row can write raw keys and values and still test how they are
// read.
NearbyDriver driver(const QVariantMap& record) { return NearbyDriver::read(record); }
// openedWith is the record the order was opened with; driverOrderOf takes its stored driver
// position when the order has none. Only ctx.order is filled here: a test that needs miles or road
// distances sets them on the context before it calls a metric.
OrderContext contextOf(const QVariantMap& order, const QVariantMap& openedWith = {}) {
    OrderContext ctx;
    ctx.order = driverOrderOf(orders::OrderRecord::readAny(order), orders::OrderRecord::readAny(openedWith));
    return ctx;
}
} // namespace

// Qt Test runs each private slot as a test, except the _data slots, which it calls first to build
// the rows. QFETCH finds a column by its name and type, so both must match the addColumn call
// exactly.
class TstDriverMetrics : public QObject {
    Q_OBJECT
private slots:
    void occupancy_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<bool>("occupied");
        // is_occupied is present, so its false is the answer and the true under busy is never
        // looked at.
        QTest::newRow("first present key decides") << QVariantMap{{"is_occupied", false}, {"busy", true}} << false;
        // An invalid value counts as a missing key, so the walk goes on to busy, where the number
        // 1 means occupied.
        QTest::newRow("null skipped") << QVariantMap{{"is_occupied", QVariant()}, {"busy", 1}} << true;
        // The capitals and the trailing blank must not matter when the status text is compared.
        QTest::newRow("assigned text") << QVariantMap{{"availability_status", "ASSIGNED "}} << true;
        QTest::newRow("available text") << QVariantMap{{"availability_status", "available"}} << false;
        // A text under busy is not read as a general yes or no: "yes" leaves the driver free.
        QTest::newRow("yes is free") << QVariantMap{{"busy", "yes"}} << false;
        QTest::newRow("nothing") << QVariantMap{} << false;
    }
    void occupancy() {
        QFETCH(QVariantMap, record);
        QFETCH(bool, occupied);
        QCOMPARE(driver(record).occupied, occupied);
    }

    void doubleReaderStopsAtFirstNumber() {
        // 1,234.50 does not read; the walk moves on. 0 ends the walk.
        QCOMPARE(driver({{"price_per_km", "1,234.50"}, {"pricePerKm", "12,5"}}).pricePerKm, optional<double>(12.5));
        // Zero is a number that reads, so the result is 0 and the 2 under the next key is not
        // reached.
        QCOMPARE(driver({{"price_per_km", 0}, {"pricePerKm", 2}}).pricePerKm, optional<double>(0));
        // "x" does not read and the next spelling is tried; blanks around the digits are ignored.
        QCOMPARE(driver({{"sections_count", "x"}, {"section_count", " 42 "}}).sectionCount, optional<qint64>(42));
        // A fraction is cut off, not rounded: 7.9 sections are 7, not 8.
        QCOMPARE(driver({{"sections_count", 7.9}}).sectionCount, optional<qint64>(7));
        // A per-km rate of 0 is no usable price, so the per-mile rate is converted: 3 / 1.609344
        // is about 1.864 per km. The 2 under pricePerKm plays no part, because the reader already
        // stopped at the 0.
        QCOMPARE(driverEffectivePricePerKm(driver({{"price_per_km", 0}, {"pricePerKm", 2}, {"price_per_mile", 3}})),
                 optional<double>(3 / kKmPerMile));
    }

    void milesLocales_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("miles");
        // The territory decides, not the language: en_US and en_GB use miles while en_CA does not.
        // QLocale keeps separate values for the US and the UK imperial systems, so both have to
        // count as miles.
        QTest::newRow("en_US") << "en_US" << true;
        QTest::newRow("en_GB") << "en_GB" << true;
        QTest::newRow("en_CA") << "en_CA" << false;
        QTest::newRow("de_DE") << "de_DE" << false;
        QTest::newRow("my_MM") << "my_MM" << true;
    }
    void milesLocales() {
        QFETCH(QString, locale);
        QFETCH(bool, miles);
        // The locale is built from the row's name, so the result does not depend on the settings
        // of the machine that runs the test.
        QCOMPARE(usesMilesSystem(QLocale(locale)), miles);
    }

    void price_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QVariantMap>("order");
        QTest::addColumn<bool>("miles");
        QTest::addColumn<qint64>("cents");   // -1: none
        const QVariantMap plain;
        // A base price that is present, even 0, selects the 1.2 per km rate and no minimum: 0 + 10
        // × 1.2 = 12.00.
        QTest::newRow("base price plus 1.2/km") << QVariantMap{{"base_price", 0}, {"distance_km", 10}} << plain << false
                                                << qint64(1200);
        // With no base price and no rate, 1.5 per km applies: 10 × 1.5 = 15.00, which is raised to
        // the minimum of 25.00.
        QTest::newRow("minimum 25") << QVariantMap{{"distance_km", 10}} << plain << false << qint64(2500);
        // The same rate over 20 km gives 30.00, which is above the minimum and stays as it is.
        QTest::newRow("1.5 per km") << QVariantMap{{"distance_km", 20}} << plain << false << qint64(3000);
        // 16.09344 km is exactly 10 miles, so the two unit systems give clearly different totals:
        // 10 × 2.00 = 20.00 in miles, against 16.10 in km.
        const QVariantMap both{{"price_per_km", 1}, {"price_per_mile", 2}, {"distance_km", 16.09344}};
        QTest::newRow("per-mile wins in miles") << both << plain << true << qint64(2000);
        // At the tenth of a kilometre shown: 16.1 km × $1.00/km.
        QTest::newRow("per-km in km") << both << plain << false << qint64(1610);
        // A single comma is a decimal comma, so this is 99.999 and rounds to 100.00. No distance
        // is needed when an estimate is there.
        QTest::newRow("estimate without distance") << QVariantMap{{"estimated_price", "99,999"}} << plain << false
                                                   << qint64(10000);
        // The server's price is the one charged: a rate does not replace it.
        QTest::newRow("estimate wins over the rate")
            << QVariantMap{{"estimated_price", 146.25}, {"price_per_km", 1.45}, {"distance_km", 293}} << plain << false
            << qint64(14625);
        // Read at the cent from the written amount: the real 1.00499… of 1.005 is a cent short, and a
        // sum the server wrote as 117.00000000000001 is 117.00.
        QTest::newRow("estimate 1.005") << QVariantMap{{"estimated_price", 1.005}} << plain << false << qint64(101);
        QTest::newRow("estimate 0.1+0.2") << QVariantMap{{"estimated_price", 0.1 + 0.2}} << plain << false << qint64(30);
        QTest::newRow("estimate 117.00000000000001")
            << QVariantMap{{"estimated_price", 117.00000000000001}} << plain << false << qint64(11700);
        // The comma is the only separator here, so it reads as 12.50; a text with both a comma and
        // a point does not read.
        QTest::newRow("estimate \"12,5\"") << QVariantMap{{"estimated_price", "12,5"}} << plain << false << qint64(1250);
        // "1,234.50" reads nowhere on this route: the walk moves on to price.
        QTest::newRow("estimate \"1,234.50\"") << QVariantMap{{"estimated_price", "1,234.50"}, {"price", 80}} << plain << false
                                               << qint64(8000);
        const QVariantMap cleaning{{"cleaning_certificate_price", 40}, {"price_per_km", 1}, {"distance_km", 10}};
        // The order does not ask for a certificate, so the 40 is left out: 10 × 1.00 = 10.00.
        QTest::newRow("cleaning not required") << cleaning << plain << false << qint64(1000);
        // The same record with a certificate required: 10.00 + 40.00 = 50.00. The answer may come
        // as text, whatever its capitals.
        QTest::newRow("cleaning required") << cleaning << QVariantMap{{"requires_cleaning_certificate", "Yes"}}
                                           << false << qint64(5000);
        // 0.1 + 0.2 is thirty cents, added in cents to the rate's part.
        QTest::newRow("base and cleaning in cents")
            << QVariantMap{{"base_price", 0.1}, {"cleaning_certificate_price", 0.2}, {"distance_km", 0.5}}
            << QVariantMap{{"requires_cleaning_certificate", true}} << false << qint64(90);
        // The estimate is taken as the whole price, so the cleaning is not added again: 80.00 and
        // not 120.00.
        QTest::newRow("cleaning not on estimate path")
            << QVariantMap{{"cleaning_certificate_price", 40}, {"estimated_price", 80}}
            << QVariantMap{{"requires_cleaning_certificate", true}} << false << qint64(8000);
        // Without an estimate and a distance there is no price at all; the minimum of 25.00 must
        // not appear on its own.
        QTest::newRow("nothing") << QVariantMap{} << plain << false << qint64(-1);
    }
    void price() {
        QFETCH(QVariantMap, record);
        QFETCH(QVariantMap, order);
        QFETCH(bool, miles);
        QFETCH(qint64, cents);
        OrderContext ctx = contextOf(order);
        // The unit system comes from the row, because it decides which of two rates
        // driverEstimatedPrice takes.
        ctx.milesSystem = miles;
        const std::optional<Money> price = driverEstimatedPrice(ctx, driver(record));
        // Presence is compared first. A mismatch ends the test here, so the amount below is read
        // only when there is one.
        QCOMPARE(price.has_value(), cents >= 0);
        if (price)
            QCOMPARE(price->minor(), cents);
    }

    // The parts shown, and only those the load needs: the cleaning only for a load that needs a
    // certificate, and then also in the total the rate gives.
    void partsAddUpToTheTotal_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<bool>("cleaningNeeded");
        QTest::addColumn<QString>("parts");
        QTest::addColumn<qint64>("cents");
        // The product is 277 × 1.45 = 401.65. With the cleaning it is 446.65, and the same 45.00
        // must then show up in the text as well.
        const QVariantMap rated{{"price_per_km", 1.45}, {"cleaning_certificate_price", 45}, {"distance_km", 277}};
        QTest::newRow("no cleaning needed") << rated << false << "277.0 km × $1.45/km" << qint64(40165);
        QTest::newRow("cleaning needed") << rated << true << "277.0 km × $1.45/km • Cleaning $45.00" << qint64(44665);
        // The load needs a certificate but the record has no price for it, so the text has no
        // cleaning part and the total stays 10 × 2.00 = 20.00.
        QTest::newRow("no cleaning price") << QVariantMap{{"price_per_km", 2}, {"distance_km", 10}} << true
                                           << "10.0 km × $2.00/km" << qint64(2000);
        // The server's record: its total is its parts.
        const QVariantMap server{{"price_per_km", 1.45}, {"distance_total_km", 277.3}, {"cleaning_certificate_price", 45}};
        // 277.3 × 1.45 = 402.085, which rounds to 402.09, and 447.09 with the cleaning. Each
        // estimate equals the sum of its parts to the cent, and this is why the text may show the
        // product.
        QVariantMap plain = server, cleaned = server;
        plain.insert("estimated_price", 402.09);
        cleaned.insert("estimated_price", 447.09);
        QTest::newRow("server record, no cleaning") << plain << false << "277.3 km × $1.45/km" << qint64(40209);
        QTest::newRow("server record, cleaning") << cleaned << true << "277.3 km × $1.45/km • Cleaning $45.00" << qint64(44709);
        // A total that is not the sum of the parts is what the server charges: shown, with the rate
        // alone and no product it would not be.
        QTest::newRow("a total not its parts") << QVariantMap{{"price_per_km", 1.45}, {"distance_total_km", 277}, {"estimated_price", 432.06}}
                                               << false << "$1.45/km" << qint64(43206);
        // Half a cent rounds up once, on the product: 0.5 km at $0.01.
        QTest::newRow("half a cent") << QVariantMap{{"price_per_km", 0.01}, {"distance_total_km", 0.5}} << false
                                     << "0.5 km × $0.01/km" << qint64(1);
        // Without a distance there are no parts to add: the server's figure is shown as it is.
        QTest::newRow("estimate alone") << QVariantMap{{"price_per_km", 1.45}, {"estimated_price", 432.06}} << false
                                        << "$1.45/km" << qint64(43206);
    }
    void partsAddUpToTheTotal() {
        QFETCH(QVariantMap, record);
        QFETCH(bool, cleaningNeeded);
        QFETCH(QString, parts);
        QFETCH(qint64, cents);
        // An empty order leaves the certificate not required, so the flag is the only difference
        // between the two kinds of row.
        OrderContext ctx = contextOf(cleaningNeeded ? QVariantMap{{"requires_cleaning_certificate", true}} : QVariantMap{});
        // Text and total are asked for with the same context and record, so a change to one
        // calculation that is not made in the other shows up here.
        QCOMPARE(driverPricingDetail(ctx, driver(record)), parts);
        QCOMPARE(driverEstimatedPrice(ctx, driver(record))->minor(), cents);
    }

    void rateText() {
        // This context has no order, so no certificate is required and the 40 for cleaning stays
        // out of the text. Without a distance only the rate is shown.
        OrderContext ctx;
        QCOMPARE(driverPricingDetail(ctx, driver({{"price_per_km", 1.2}, {"cleaning_certificate_price", 40}})),
                 QStringLiteral("$1.20/km"));
        const NearbyDriver both = driver({{"price_per_km", 1}, {"price_per_mile", 2}});
        QCOMPARE(driverPricingDetail(ctx, both), QStringLiteral("$1.00/km"));
        // The same record now shows its per-mile rate as it was given; the per-km rate is not
        // converted.
        ctx.milesSystem = true;
        QCOMPARE(driverPricingDetail(ctx, both), QStringLiteral("$2.00/mi"));
        // A driver without a rate gets an empty text, not one of the default rates used for the
        // price.
        QCOMPARE(driverPricingDetail(ctx, driver({})), QString());
        // At the cent, half away from zero: 1.005 is $1.01 (fixed decimals of the real gave $1.00).
        ctx.milesSystem = false;
        QCOMPARE(driverPricingDetail(ctx, driver({{"price_per_km", 1.005}})), QStringLiteral("$1.01/km"));
    }

    void geodesic_data() {
        QTest::addColumn<double>("lat1");
        QTest::addColumn<double>("lng1");
        QTest::addColumn<double>("lat2");
        QTest::addColumn<double>("lng2");
        QTest::addColumn<double>("metres");
        // The tolerance belongs to the row: a centimetre where the distance is known exactly, 1.5
        // km where it is only a rough figure, and 0 for coincident points.
        QTest::addColumn<double>("tolerance");
        // Flinders Peak to Buninyong, Vincenty's own worked example: 54 972.271 m.
        QTest::newRow("flinders-buninyong") << -37.95103341666667 << 144.42486788888889 << -37.65282113888889
                                            << 143.92649552777777 << 54972.271 << 0.01;
        QTest::newRow("default points") << 52.520008 << 13.404954 << 51.1657 << 10.4515 << 252100.0 << 1500.0;
        // Vincenty's formula divides by the sine of the angle between the points, which is 0 here,
        // so this case has to give exactly 0 and not NaN.
        QTest::newRow("coincident") << 48.1 << 11.5 << 48.1 << 11.5 << 0.0 << 0.0;
        // Along the equator the distance is the equatorial radius times the angle: 6378137 × π /
        // 180 = 111319.491 m. The formula has a 0 / 0 term on this line that needs its own
        // handling.
        QTest::newRow("one degree on the equator") << 0.0 << 0.0 << 0.0 << 1.0 << 111319.491 << 0.01;
    }
    void geodesic() {
        QFETCH(double, lat1);
        QFETCH(double, lng1);
        QFETCH(double, lat2);
        QFETCH(double, lng2);
        QFETCH(double, metres);
        QFETCH(double, tolerance);
        const auto d = geodesy::vincentyMetres({lat1, lng1}, {lat2, lng2});
        QVERIFY(d.has_value());
        // The comparison must include equality, or the coincident row with tolerance 0 could not
        // pass. The measured value is printed when it fails.
        QVERIFY2(std::abs(*d - metres) <= tolerance, qPrintable(QString::number(*d, 'f', 3)));
    }

    // Vincenty's iteration does not converge for points almost opposite each other on the globe.
    // The result is then empty, so a caller has to be ready for no distance.
    void antipodalDoesNotSettle() {
        QVERIFY(!geodesy::vincentyMetres({0, 0}, {0.5, 179.7}).has_value());
    }

    void pickup_data() {
        QTest::addColumn<QVariantMap>("order");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");
        // The order has no point of its own, so the first item's product keys give it, with
        // decimal commas.
        QTest::newRow("item text with comma")
            << QVariantMap{{"items", QVariantList{QVariantMap{{"product_lat", "48,137"}, {"product_lng", "11,575"}}}}}
            << 48.137 << 11.575;
        // pickup_latitude is present, so origin_latitude is not tried even though "north" does not
        // read. The latitude then comes from the address, given as JSON text, while the longitude
        // stays the order's own: the two are resolved separately.
        QTest::newRow("first present key decides, address next")
            << QVariantMap{{"pickup_latitude", "north"}, {"origin_latitude", 50.0}, {"pickup_longitude", 8.0},
                           {"address", R"({"lat": 49.5})"}}
            << 49.5 << 8.0;
        // Points 0.00005 degrees apart count as the same place. A pickup on the delivery point is
        // taken as a placeholder and gives way to the default.
        QTest::newRow("same as delivery")
            << QVariantMap{{"pickup_lat", 48.0}, {"pickup_lng", 11.0}, {"delivery_lat", 48.00005}, {"delivery_lng", 11.00005}}
            << kDefaultPickup.lat << kDefaultPickup.lng;
        // 0,0 is in range but counts as no point.
        QTest::newRow("zero pair") << QVariantMap{{"pickup_lat", 0}, {"pickup_lng", 0}} << kDefaultPickup.lat
                                   << kDefaultPickup.lng;
        // A latitude past 90 rejects the whole pair, and the valid longitude is not kept.
        QTest::newRow("latitude 91") << QVariantMap{{"pickup_lat", 91}, {"pickup_lng", 10}} << kDefaultPickup.lat
                                     << kDefaultPickup.lng;
        // The cart is JSON text. Its first item has no point and is passed over, and pickup_lon is
        // accepted as a spelling.
        QTest::newRow("cart json") << QVariantMap{{"cart", R"({"items":[{"x":1},{"pickup_lat":47,"pickup_lon":9}]})"}}
                                   << 47.0 << 9.0;
    }
    void pickup() {
        QFETCH(QVariantMap, order);
        QFETCH(double, lat);
        QFETCH(double, lng);
        // The result is a plain point, not an optional: when nothing usable is found, the default
        // pickup comes back.
        const auto p = resolvePickupCoordinates(contextOf(order));
        QCOMPARE(p.lat, lat);
        QCOMPARE(p.lng, lng);
    }

    void deliveryFallsBackToStoredDriverThenDefault() {
        // A city alone gives no coordinates, so the address cannot supply the delivery point and
        // the fallbacks are reached.
        const QVariantMap shown{{"shipping_address", R"({"city":"Köln"})"}};
        auto d = resolveDeliveryCoordinates(contextOf(shown, {{"driver_latitude", 50.1}, {"driver_longitude", 8.6}}));
        QCOMPARE(d.lat, 50.1);
        QCOMPARE(d.lng, 8.6);
        d = resolveDeliveryCoordinates(contextOf(shown));
        QCOMPARE(d.lat, kDefaultDelivery.lat);
        QVERIFY(!knownDeliveryCoordinates(contextOf(shown)));
        // Address location map is used when the flat keys are missing.
        d = resolveDeliveryCoordinates(
            contextOf({{"delivery_address", QVariantMap{{"location", QVariantMap{{"lat", 53.5}, {"lng", 10.0}}}}}}));
        QCOMPARE(d.lat, 53.5);
    }

    void driverPosition() {
        // The flat latitude is present though unreadable, and that alone keeps the nested location
        // from being used.
        QVERIFY(!driver({{"latitude", "n/a"}, {"location", QVariantMap{{"lat", 50}, {"lng", 8}}}}).position);
        const auto p = driver({{"location", QVariantMap{{"lat", 50}, {"lon", 8}}}}).position;
        QVERIFY(p);
        QCOMPARE(p->lng, 8.0);
    }

    void totals_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<bool>("withRoad");
        QTest::addColumn<optional<double>>("total");
        // About 0.0027 degrees of latitude from the pickup is some 300 m, which rounds to 0 km. A
        // leg of 0 is not used, so the record's own total of 44 is.
        const QVariantMap near{{"id", 5}, {"lat", 52.5227}, {"lng", 13.4049}, {"distance_total_km", 44}};
        QTest::newRow("300 m away: straight line 0, record total") << near << false << optional<double>(44);
        // The road legs add up to 80 + 12.4 = 92.4 and win over both distances in the record.
        QTest::newRow("road legs win") << QVariantMap{{"id", 7}, {"distance_total_km", 999}, {"distance_to_pickup_km", 3}}
                                       << true << optional<double>(92.4);
        // The miles are converted before the legs are added: 16.09344 + 5 = 21.09344 km.
        QTest::newRow("reported legs")
            << QVariantMap{{"distance_to_pickup_miles", 10}, {"pickup_to_delivery_km", 5}} << false
            << optional<double>(10 * kKmPerMile + 5);
        QTest::newRow("distance in mi") << QVariantMap{{"distance", 10}, {"unit", "mi"}} << false
                                        << optional<double>(16.09344);
        QTest::newRow("distance_unit wins over unit")
            << QVariantMap{{"distance", 10}, {"distance_unit", "km"}, {"unit", "mi"}} << false << optional<double>(10);
        QTest::newRow("nothing") << QVariantMap{{"id", 1}} << false << optional<double>();
    }
    void totals() {
        QFETCH(QVariantMap, record);
        QFETCH(bool, withRoad);
        QFETCH(optional<double>, total);
        OrderContext ctx = contextOf({{"pickup_lat", 52.520008}, {"pickup_lng", 13.404954}});
        if (withRoad) {
            ctx.roadPickupToDeliveryKm = 80;
            // Road distances are looked up by driver id, so the entry for 7 serves only the row
            // whose record has that id.
            ctx.roadDriverToPickupKmById.insert(7, 12.4);
        }
        const auto got = driverDistanceTotalKm(ctx, driver(record));
        QCOMPARE(got.has_value(), total.has_value());
        // qFuzzyCompare is relative and unsuited to an expected 0; no row expects a total of 0.
        if (got)
            QVERIFY2(qFuzzyCompare(*got, *total), qPrintable(QString::number(*got)));
    }

    void straightLineRounds() {
        const OrderContext ctx = contextOf({{"pickup_lat", 52.520008}, {"pickup_lng", 13.404954}});
        // The default pickup and delivery points are about 252 km apart.
        QCOMPARE(driverStraightLineDriverToPickupKm(ctx, driver({{"lat", kDefaultDelivery.lat}, {"lng", kDefaultDelivery.lng}})),
                 straightLineKm(kDefaultPickup, kDefaultDelivery));
        const auto km = straightLineKm(kDefaultPickup, kDefaultDelivery);
        // The line is rounded to whole kilometres, so it must equal its own rounded value; the
        // range only guards against a wrong unit or swapped coordinates.
        QVERIFY(km && *km == std::round(*km) && *km > 240 && *km < 265);
        QCOMPARE(formatDistance(16.09344, true), QStringLiteral("10.0 mi"));
    }
};

// These tests need no windows, so the guiless main starts a core application only. The class is
// declared in a .cpp file, so its moc output has to be included below it.
QTEST_GUILESS_MAIN(TstDriverMetrics)
#include "tst_driver_metrics.moc"
